#include "orders/printdispatch.h"
