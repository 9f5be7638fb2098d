// PNG resources decoded into bitmaps with alpha, and drawn.
#include "app/win32/win32_pictures.h"

#include "app/win32/win32_dpi.h"

#include <algorithm>
#include <wincodec.h>

// ---- pictures

namespace {

// Releases a COM interface at the end of its scope.
template <class T>
class TComRef {
public:
    // Owns one COM interface pointer; the destructor releases it only if a creation call filled
    // it, so each early return in Decode frees whatever was made so far.
    TComRef() = default;
    ~TComRef()
    {
        if (FPtr)
            FPtr->Release();
    }
    TComRef(const TComRef&) = delete;
    TComRef& operator=(const TComRef&) = delete;
    // Gives the address of the raw pointer so that creation calls write straight into it; each ref
    // in Decode receives a pointer once, while still empty.
    T** operator&() { return &FPtr; }
    T* operator->() const { return FPtr; }
    T* get() const { return FPtr; }

private:
    T* FPtr = nullptr;
};

} // namespace

std::shared_ptr<TWinBitmap> TWinBitmap::FromResource(int id, int dpi)
{
    // The constructor is private, so std::make_shared cannot reach it; the shared_ptr takes a
    // plain new.
    std::shared_ptr<TWinBitmap> result(new TWinBitmap());
    result->FResource = id;
    result->Decode(dpi);
    return result;
}

void TWinBitmap::Rescale(int dpi) { Decode(dpi); }

void TWinBitmap::Decode(int dpi)
{
    // Frees the previous bitmap and zeroes the size first, so any return below leaves an empty 0 ×
    // 0 picture, which Draw skips.
    if (FBitmap)
        DeleteObject(FBitmap);
    FBitmap = nullptr;
    FWidth = FHeight = 0;
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC res = FindResourceW(self, MAKEINTRESOURCEW(FResource), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    HGLOBAL data = res ? LoadResource(self, res) : nullptr;
    auto* bytes = static_cast<BYTE*>(data ? LockResource(data) : nullptr);
    if (!bytes)
        return;
    TComRef<IWICImagingFactory> factory;
    TComRef<IWICStream> stream;
    TComRef<IWICBitmapDecoder> decoder;
    TComRef<IWICBitmapFrameDecode> frame;
    TComRef<IWICFormatConverter> converter;
    TComRef<IWICBitmapScaler> scaler;
    UINT w = 0, h = 0;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromMemory(bytes, SizeofResource(self, res))) ||
        FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnLoad, &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(converter->GetSize(&w, &h)) || w == 0 || h == 0)
        return;
    // Scaled after the conversion: filtering premultiplied pixels keeps the transparent ones' colour out of the edges.
    IWICBitmapSource* source = converter.get();
    // At 96 dpi the converter's output is copied unscaled; std::max(1, …) keeps the scaler from
    // ever getting a zero width or height.
    if (dpi != 96) {
        const UINT sw = static_cast<UINT>(std::max(1, ScaleToDpi(static_cast<int>(w), dpi)));
        const UINT sh = static_cast<UINT>(std::max(1, ScaleToDpi(static_cast<int>(h), dpi)));
        if (FAILED(factory->CreateBitmapScaler(&scaler)) ||
            FAILED(scaler->Initialize(converter.get(), sw, sh, WICBitmapInterpolationModeFant)))
            return;
        source = scaler.get();
        w = sw;
        h = sh;
    }
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = static_cast<LONG>(w);
    bi.bmiHeader.biHeight = -static_cast<LONG>(h); // top-down, as WIC delivers the rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The DIB owns the pixel memory that `bits` points at; it is freed with the bitmap.
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp)
        return;
    // A 32-bit row needs no padding, so the stride is w * 4 and the buffer w * h * 4: a 48 × 48
    // picture gives a stride of 192 and 9216 bytes.
    if (FAILED(source->CopyPixels(nullptr, w * 4, w * h * 4, static_cast<BYTE*>(bits)))) {
        DeleteObject(bmp);
        return;
    }
    // The fields are set only after the pixels have been copied, so a failed copy leaves the
    // picture empty.
    FBitmap = bmp;
    FWidth = static_cast<int>(w);
    FHeight = static_cast<int>(h);
}

TWinBitmap::~TWinBitmap()
{
    if (FBitmap)
        DeleteObject(FBitmap);
}

void TWinBitmap::Draw(HDC dc, int x, int y) const
{
    if (!FBitmap)
        return;
    HDC mem = CreateCompatibleDC(dc);
    // The old object is selected back before DeleteDC so that the bitmap is not left selected into
    // a deleted DC.
    HGDIOBJ old = SelectObject(mem, FBitmap);
    // AC_SRC_ALPHA blends with per-pixel alpha on premultiplied pixels, which is why the converter
    // produced PBGRA; constant alpha 255 adds no extra fading.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, x, y, FWidth, FHeight, mem, 0, 0, FWidth, FHeight, blend);
    SelectObject(mem, old);
    DeleteDC(mem);
}
