/*
 * Includes g.h twice, where the second adds nothing since G_H is defined by then.
 */
#include "g.h"
#include "g.h"
x
