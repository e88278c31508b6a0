#include "capture/format.h"
