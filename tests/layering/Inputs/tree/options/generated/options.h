#include "driver/xol.h"
