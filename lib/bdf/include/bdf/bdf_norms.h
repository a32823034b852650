// Weighted root-mean-square norms for IDA's serial vectors, in place of the
// library's own: IDA takes several per step, and the library's masked norm
// branches on every component. They sum in the library's order, so their
// values are the same to the bit.
#pragma once

#include <sundials/sundials_nvector.h>

// Replaces the norms of `v`'s operations; the vectors IDA clones from `v`
// take them too.
void BDF_use_fast_norms(N_Vector v);

// sqrt(sum over i of (x_i w_i)^2 / n), with the components whose id_i is not
// positive left out of the sum (not out of n) in the masked form.
realtype BDF_wrms_norm(N_Vector x, N_Vector w);
realtype BDF_wrms_norm_mask(N_Vector x, N_Vector w, N_Vector id);
