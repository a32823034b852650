// Linear solvers of the BDF integrator that SUNDIALS does not offer here.
#pragma once

#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_nvector.h>

// Dense LU on LAPACK (dgetrf/dgetrs) for a SUNDenseMatrix of order n. The
// matrix is factored in place: IDA evaluates it anew before every setup.
SUNLinearSolver BDF_lapack_dense(int n, SUNContext ctx);

// Solves with M - u v^T, where `inner` solves with M (the matrix IDA
// hands over): x = M^-1 b corrected by z = M^-1 u (Sherman-Morrison).
// u and v (length n) are read at every setup; `active` says whether they
// are non-zero then. The new solver owns `inner`.
SUNLinearSolver BDF_rank_one_solver(SUNLinearSolver inner, N_Vector like, const double* u, const double* v,
                                    const bool* active, SUNContext ctx);
