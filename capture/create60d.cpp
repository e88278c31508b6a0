#include "capture/create60d.h"
