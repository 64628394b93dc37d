// The temporal fill kernel module built for the host backend.
#include "../temporal_fill.cu"
