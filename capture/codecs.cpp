#include "capture/codecs.h"
