#include "capture/file_processing.h"
