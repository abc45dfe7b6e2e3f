#ifndef VOXANTRA_STRETCH_H
#define VOXANTRA_STRETCH_H
/* C entry points of the native spectral pitch and formant shifter. */
#ifdef __cplusplus
extern "C" {
#endif

typedef struct StretchHandle StretchHandle;

#ifdef __cplusplus
}
#endif
#endif
