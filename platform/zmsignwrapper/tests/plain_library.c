/* A shared library that exports neither OES interface set. */
#include "oes/oes_api.h"

OES_API int plain_library_answer(void) { return 42; }
