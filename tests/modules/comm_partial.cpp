// Six of the seven comm driver entry points: COMINCOUNT is missing.
#include <cstdint>

extern "C" {
int COMHREGISTER(uint16_t, uint16_t* handle, uint16_t, uint16_t) {
    if (handle) *handle = 0;
    return 0;
}
int COMCLOSE(uint16_t) { return 0; }
int COMPUTC(uint16_t, int) { return 0; }
int COMRXWAIT(uint16_t, int32_t) { return 121; }
int COMGETC(uint16_t) { return 0; }
int COMISONLINE(uint16_t) { return 1; }
}
