/* A stand-in for libpdfium.so that exports every function the renderer binds except
   FPDFBitmap_GetStride, so binding it must fail. */
void FPDF_InitLibrary(void) {}
void FPDF_DestroyLibrary(void) {}
void* FPDF_LoadMemDocument64(const void* data, unsigned long size, const char* password) {
    (void)data;
    (void)size;
    (void)password;
    return 0;
}
unsigned long FPDF_GetLastError(void) { return 1; }
void FPDF_CloseDocument(void* document) { (void)document; }
int FPDF_GetPageCount(void* document) {
    (void)document;
    return 0;
}
void* FPDF_LoadPage(void* document, int index) {
    (void)document;
    (void)index;
    return 0;
}
void FPDF_ClosePage(void* page) { (void)page; }
float FPDF_GetPageWidthF(void* page) {
    (void)page;
    return 0;
}
float FPDF_GetPageHeightF(void* page) {
    (void)page;
    return 0;
}
void* FPDFBitmap_CreateEx(int w, int h, int format, void* scan, int stride) {
    (void)w;
    (void)h;
    (void)format;
    (void)scan;
    (void)stride;
    return 0;
}
int FPDFBitmap_FillRect(void* b, int l, int t, int w, int h, unsigned long c) {
    (void)b;
    (void)l;
    (void)t;
    (void)w;
    (void)h;
    (void)c;
    return 0;
}
void FPDF_RenderPageBitmap(void* b, void* p, int x, int y, int w, int h, int r, int f) {
    (void)b;
    (void)p;
    (void)x;
    (void)y;
    (void)w;
    (void)h;
    (void)r;
    (void)f;
}
void* FPDFBitmap_GetBuffer(void* b) {
    (void)b;
    return 0;
}
void FPDFBitmap_Destroy(void* b) { (void)b; }
