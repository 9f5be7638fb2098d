// The pictures of the Win32 window: PNG resources decoded through WIC into premultiplied bitmaps with alpha, at the
// monitor's DPI. Main thread only; COM must be initialised on it. Each picture owns its bitmap.
#pragma once

#include <windows.h>
#include <memory>

// A premultiplied 32-bit picture with alpha, decoded from a PNG resource through WIC. Needs COM on the thread.
class TWinBitmap {
public:
    // The RCDATA resource `id` of the executable, drawn for `dpi` dots per inch (the PNG's own size at 96, scaled
    // from it with WIC's Fant filter otherwise); an empty picture (0 × 0) when it is missing or undecodable.
    static std::shared_ptr<TWinBitmap> FromResource(int id, int dpi = 96);
    // Decodes the picture again for `dpi`; every image showing it shows the new size once repainted.
    void Rescale(int dpi);
    ~TWinBitmap();
    TWinBitmap(const TWinBitmap&) = delete;
    TWinBitmap& operator=(const TWinBitmap&) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Blends the picture onto `dc` with its top-left corner at x, y.
    void Draw(HDC dc, int x, int y) const;

private:
    TWinBitmap() = default;
    void Decode(int dpi);
    int FResource = 0;
    HBITMAP FBitmap = nullptr;
    int FWidth = 0, FHeight = 0;
};
