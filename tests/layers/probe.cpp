// One include, of the header PROBE_HEADER names: compiled with one library's
// include path, it shows whether that library's code can reach the header.
#include PROBE_HEADER
