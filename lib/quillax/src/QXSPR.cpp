#include "quillax/QXSPR.h"
void QXSPR_apply_fugacity(std::span<double>, double, double) {}
