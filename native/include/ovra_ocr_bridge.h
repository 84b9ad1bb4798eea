/* The text-recognition bridge: one page image in, one JSON reply out.
 *
 * The reply is {"ok":true,"engine":name,"lines":[{"text","box":[x,y,w,h],"confidence"},...]} or
 * {"ok":false,"error":message}. Boxes are fractions of the image with the origin at the top left;
 * confidences run from 0 to 1. Calls may run on several threads at once; each thread keeps the Tesseract
 * instances it initialised for its next calls and releases them when it ends. */
#ifndef OVRA_OCR_BRIDGE_H
#define OVRA_OCR_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Recognises the text of a PNG image. png/len: the image bytes, only read during the call.
 * language_hint: a BCP-47 tag (NUL-terminated UTF-8) or NULL; an empty hint or "auto" means none. A tag
 * of a language with installed data reads the page in it and English; otherwise the page is read as
 * English, and read again in Chinese, Japanese or Korean only when that reading is poor and Tesseract's
 * script detection finds that script.
 * Returns the reply, owned by the caller and given back through ovra_macos_ocr_free, or NULL when
 * the reply itself could not be allocated.
 * "macos" in these names comes from the design's C interface; on Linux Tesseract does the work. */
char* ovra_macos_ocr_png(const uint8_t* png, size_t len, const char* language_hint);

/* Releases a reply of ovra_macos_ocr_png; NULL is ignored. */
void ovra_macos_ocr_free(char* reply);

#ifdef __cplusplus
}
#endif

#endif
