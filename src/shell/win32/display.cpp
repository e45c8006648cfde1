// Display output on DirectDraw. Full screen: an exclusive mode change and a primary surface
// with two back buffers that flip, trying the depths of depthorder in turn. A window: the
// primary surface with a clipper on the window, and an off-screen surface of the frame's
// size blitted into the client area. When the display's format is not the game's 32-bit
// one, the game draws into emulationbuffer in its own format and showframe converts it:
// into the back buffer (full screen), into the visible screen memory rectangle by visible
// rectangle (a window, blitwindow 0), or into the off-screen surface before the blit
// (blitwindow 1, on systems where the screen is not locked directly).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/convert.h"
#include "shell/depthorder.h"
#include "shell/emulation.h"
#include "shell/win32/layout.h"
#include "shell/win32/win32.h"

static_assert(sizeof(PaletteEntry) == sizeof(PALETTEENTRY));

namespace {

LPDIRECTDRAW ddraw;
LPDIRECTDRAWSURFACE primary;
LPDIRECTDRAWSURFACE back;  // full screen: the first back buffer; a window: the off-screen frame
LPDIRECTDRAWCLIPPER clipper;
LPDIRECTDRAWPALETTE palette;
LPDIRECTDRAWSURFACE lockedsurface;  // the surface a lock is outstanding on

int emulationdepth;  // 0: the game draws into the back surface; else the display's depth
uint8_t* emulationbuffer;
int emulationpitch;
int blitwindow;

RGNDATA* cliplist;  // the clipper's visible rectangles, grown as needed
DWORD cliplistcapacity;

DisplayMode displayformat;
DisplayMode displaymodes[256];
int displaymodecount;

template <typename T>
void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// The pixel format of a surface as a DisplayMode.
DisplayMode surfaceformat(LPDIRECTDRAWSURFACE surface) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    if (surface->GetSurfaceDesc(&desc) != DD_OK) return {};
    const DDPIXELFORMAT& f = desc.ddpfPixelFormat;
    const uint32_t masks[4] = {f.dwRBitMask, f.dwGBitMask, f.dwBBitMask,
                               (f.dwFlags & DDPF_ALPHAPIXELS) ? f.dwRGBAlphaBitMask : 0};
    return describemode(static_cast<int>(desc.dwWidth), static_cast<int>(desc.dwHeight),
                        static_cast<int>(f.dwRGBBitCount), (f.dwFlags & DDPF_PALETTEINDEXED8) != 0, masks);
}

// Restores the primary surface and then the back surface; false when either fails.
bool restoresurfaces() {
    if (primary && primary->Restore() != DD_OK) return false;
    if (back && back->Restore() != DD_OK) return false;
    return true;
}

// Locks a whole surface: 1 with its memory and size, 0 after restoring a lost surface or
// another failure, -1 when the surface cannot be locked at all.
int locksurface(LPDIRECTDRAWSURFACE surface, FrameTarget* frame) {
    if (!surface) return 0;
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    for (;;) {
        const HRESULT result = surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
        if (result == DD_OK) break;
        if (result == DDERR_WASSTILLDRAWING) continue;
        if (result == DDERR_SURFACELOST) restoresurfaces();
        return result == DDERR_CANTLOCKSURFACE ? -1 : 0;
    }
    lockedsurface = surface;
    *frame = {desc.lpSurface, static_cast<int>(desc.lPitch), static_cast<int>(desc.dwWidth),
              static_cast<int>(desc.dwHeight)};
    return 1;
}

void unlocksurface() {
    if (lockedsurface) lockedsurface->Unlock(nullptr);
    lockedsurface = nullptr;
}

bool allocateemulation() {
    std::free(emulationbuffer);
    emulationbuffer = static_cast<uint8_t*>(std::calloc(emulationbytes(screenwidth, screenheight), 1));
    emulationpitch = emulationpitchfor(screenwidth);
    return emulationbuffer != nullptr;
}

void freeemulation() {
    std::free(emulationbuffer);
    emulationbuffer = nullptr;
    emulationdepth = 0;
}

// Everything but the DirectDraw object, in the teardown order.
void releasesurfaces() {
    unlocksurface();
    release(palette);
    std::free(cliplist);
    cliplist = nullptr;
    cliplistcapacity = 0;
    release(clipper);
    release(back);
    release(primary);
    freeemulation();
}

void releasedisplay() {
    releasesurfaces();
    release(ddraw);
    displaymodecount = 0;
}

// Creates the palette from paletteentries and sets it on the primary surface.
HRESULT createpalette() {
    HRESULT result = ddraw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256,
                                          reinterpret_cast<LPPALETTEENTRY>(paletteentries), &palette, nullptr);
    if (result == DD_OK) result = primary->SetPalette(palette);
    return result;
}

HRESULT createbacksurface(int width, int height) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    return ddraw->CreateSurface(&desc, &back, nullptr);
}

// One depth of the full-screen start: the mode, the flipping chain, the palette.
HRESULT tryfullscreen(int width, int height, int bits, int depth) {
    HRESULT result = ddraw->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height),
                                           static_cast<DWORD>(depth));
    if (result != DD_OK) return result;
    if (depth != bits) {
        if (!allocateemulation()) return DDERR_OUTOFMEMORY;
        emulationdepth = depth;
    }
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = 2;
    if ((result = ddraw->CreateSurface(&desc, &primary, nullptr)) != DD_OK) return result;
    displayformat = surfaceformat(primary);
    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    if ((result = primary->GetAttachedSurface(&caps, &back)) != DD_OK) return result;
    if (depth == 8) {
        if ((result = createpalette()) != DD_OK) return result;
        if (emulationdepth) {
            makeconversionpalette();
            updatepalette(0, 256);
        }
    }
    return DD_OK;
}

HRESULT CALLBACK listmode(LPDDSURFACEDESC desc, LPVOID) {
    const DDPIXELFORMAT& f = desc->ddpfPixelFormat;
    const uint32_t masks[4] = {f.dwRBitMask, f.dwGBitMask, f.dwBBitMask, 0};
    displaymodes[displaymodecount++] =
        describemode(static_cast<int>(desc->dwWidth), static_cast<int>(desc->dwHeight),
                     static_cast<int>(f.dwRGBBitCount), (f.dwFlags & DDPF_PALETTEINDEXED8) != 0, masks);
    return displaymodecount < 256 ? DDENUMRET_OK : DDENUMRET_CANCEL;
}

// No depth worked: the valid modes of the frame's depth, captioned with the last failure.
void showvalidmodes(HRESULT failure) {
    if (displaymodecount == 0) ddraw->EnumDisplayModes(0, nullptr, nullptr, listmode);
    char caption[64];
    std::snprintf(caption, sizeof caption, "initdirectdraw failed: 0x%lx", static_cast<unsigned long>(failure));
    showmessage(validmodestext(screenbits, displaymodes, displaymodecount).c_str(), caption);
}

// The result after a failure that has been reported already.
constexpr HRESULT REPORTED = S_FALSE;

HRESULT openfullscreen(int width, int height, int bits) {
    HRESULT result = ddraw->SetCooperativeLevel(mainwindow, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    if (result != DD_OK) return result;
    const DepthOrder order = depthorder(bits);
    for (int i = 0; i < order.count; i++) {
        if ((result = tryfullscreen(width, height, bits, order.depths[i])) == DD_OK) return DD_OK;
        releasesurfaces();
    }
    showvalidmodes(result);
    releasedisplay();
    return REPORTED;
}

int desktopdepth() {
    HDC screen = GetDC(nullptr);
    const int depth = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    return depth;
}

HRESULT openwindow() {
    HRESULT result = ddraw->SetCooperativeLevel(mainwindow, DDSCL_NORMAL);
    if (result != DD_OK) return result;
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if ((result = ddraw->CreateSurface(&desc, &primary, nullptr)) != DD_OK) return result;
    if ((result = ddraw->CreateClipper(0, &clipper, nullptr)) != DD_OK) return result == 0 ? E_FAIL : result;
    if ((result = clipper->SetHWnd(0, mainwindow)) != DD_OK) return result;
    if ((result = primary->SetClipper(clipper)) != DD_OK) return result;
    if ((result = createbacksurface(screenwidth, screenheight)) != DD_OK) return result;

    const int desktop = desktopdepth();
    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    if (ddraw->GetCaps(&caps, nullptr) == DD_OK && (caps.dwCaps & DDCAPS_NOHARDWARE)) blitwindow = 1;
    if (osversion.dwMajorVersion >= 6) blitwindow = 1;

    if (desktop != screenbits || (screenbits == 32 && !blitwindow)) {
        // Without the buffer the game would draw its pixels into a surface of another
        // format; only a surface of its own format may do without it.
        if (!allocateemulation()) {
            if (desktop != screenbits) return DDERR_OUTOFMEMORY;
        } else {
            emulationdepth = desktop;
            if (desktop == 8 && screenbits == 32) makeconversionpalette();
        }
    }
    if (desktop == 8 || screenbits == 8) updatepalette(0, 256);
    displayformat = surfaceformat(primary);
    if (screenbits != 16 && desktop == 16 && emulationdepth && isrgb555(displayformat)) emulationdepth = 15;
    if (desktop == 8) createpalette();
    return DD_OK;
}

void generalfailure(HRESULT failure) {
    releasedisplay();
    char text[64];
    std::snprintf(text, sizeof text, "initdirectdraw failed: 0x%08lx", static_cast<unsigned long>(failure));
    showmessage(text);
}

// Converts the visible parts of the frame into the locked surface, where the frame's
// top-left corner lies at origin; translate moves the clipper's screen rectangles into the
// surface (the screen: none; a window's off-screen frame: by the client area's corner).
void convertvisible(const FrameTarget& target, POINT origin, POINT translate) {
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const RECT* rects = &screen;
    DWORD count = 1, size = 0;
    if (clipper->GetClipList(nullptr, nullptr, &size) == DD_OK && size > 0) {
        if (size > cliplistcapacity) {
            if (auto* grown = static_cast<RGNDATA*>(std::realloc(cliplist, size))) {
                cliplist = grown;
                cliplistcapacity = size;
            }
        }
        if (size <= cliplistcapacity && clipper->GetClipList(nullptr, cliplist, &size) == DD_OK) {
            rects = reinterpret_cast<const RECT*>(cliplist->Buffer);
            count = cliplist->rdh.nCount;
        }
    }
    const int bytes = (emulationdepth + 7) >> 3, framebytes = (screenbits + 7) >> 3;
    for (DWORD i = 0; i < count; i++) {
        const LONG left = std::max({rects[i].left - translate.x, origin.x, 0L});
        const LONG top = std::max({rects[i].top - translate.y, origin.y, 0L});
        const LONG right = std::min({rects[i].right - translate.x, origin.x + screenwidth, LONG(target.width)});
        const LONG bottom = std::min({rects[i].bottom - translate.y, origin.y + screenheight, LONG(target.height)});
        if (left >= right || top >= bottom) continue;
        const uint8_t* from = emulationbuffer + static_cast<size_t>(top - origin.y) * emulationpitch +
                              static_cast<size_t>(left - origin.x) * framebytes;
        auto* to = static_cast<uint8_t*>(target.base) + static_cast<ptrdiff_t>(top) * target.pitch +
                   static_cast<ptrdiff_t>(left) * bytes;
        convertpixels(from, emulationpitch, right - left, bottom - top, to, emulationdepth, target.pitch);
    }
}

// Full screen with another depth: the frame converted into the back buffer.
void convertfullscreen() {
    FrameTarget target;
    if (locksurface(back, &target) != 1) return;
    convertpixels(emulationbuffer, emulationpitch, std::min(target.width, screenwidth),
                  std::min(target.height, screenheight), target.base, emulationdepth, target.pitch);
    unlocksurface();
}

// A window with another depth. False when the frame is not to be blitted: it went onto the
// screen directly, or the screen could not be locked and the next frames take the blit.
bool convertwindow(POINT client) {
    LPDIRECTDRAWSURFACE target = blitwindow ? back : primary;
    FrameTarget frame;
    const int result = locksurface(target, &frame);
    if (result == -1 && !blitwindow) {
        blitwindow = 1;
        return false;
    }
    if (result == 1) {
        convertvisible(frame, blitwindow ? POINT{0, 0} : client, blitwindow ? client : POINT{0, 0});
        unlocksurface();
    }
    return blitwindow != 0;
}

void flip() {
    for (;;) {
        const HRESULT result = primary->Flip(nullptr, DDFLIP_WAIT);
        if (result == DDERR_WASSTILLDRAWING) continue;
        if (result == DDERR_SURFACELOST) restoresurfaces();
        return;
    }
}

void blit(POINT client) {
    RECT from{0, 0, screenwidth, screenheight};
    RECT to{client.x, client.y, client.x + screenwidth, client.y + screenheight};
    if (primary->Blt(&to, back, &from, DDBLT_WAIT | DDBLT_ASYNC, nullptr) == DD_OK) return;
    if (primary->IsLost() == DDERR_SURFACELOST) primary->Restore();
    if (back->IsLost() == DDERR_SURFACELOST) back->Restore();
    primary->Blt(&to, back, &from, DDBLT_WAIT | DDBLT_ASYNC, nullptr);
}

// The window's client area changed size: a new off-screen frame, and the frame in memory
// rearranged for the new width (or kept at the old size when there is no memory for it).
void resizeframe(int width, int height) {
    unlocksurface();
    release(back);
    createbacksurface(width, height);
    resizeemulationframe(emulationbuffer, emulationpitch, width, height);
}

}  // namespace

int win32opendisplay() {
    if (!createmainwindow()) return 0;
    HRESULT result = DirectDrawCreate(nullptr, &ddraw, nullptr);
    if (result == DD_OK)
        result = fullscreenflag ? openfullscreen(screenwidth, screenheight, screenbits) : openwindow();
    if (result == DD_OK) return 1;
    if (result != REPORTED) generalfailure(result);
    destroymainwindow();
    return 0;
}

void win32closedisplay() {
    releasedisplay();
}

int win32lockframe(FrameTarget* frame) {
    if (emulationdepth) {
        if (!emulationbuffer) return 0;
        *frame = {emulationbuffer, emulationpitch, screenwidth, screenheight};
        return 1;
    }
    const int result = locksurface(back, frame);
    if (result == 1) {
        frame->width = std::min(frame->width, screenwidth);
        frame->height = std::min(frame->height, screenheight);
    }
    return result;
}

void win32unlockframe() {
    unlocksurface();
}

void win32showframe() {
    if (!primary || !back || lockedsurface) return;
    POINT client{0, 0};
    if (!fullscreenflag) ClientToScreen(mainwindow, &client);
    if (emulationdepth && emulationbuffer) {
        if (fullscreenflag)
            convertfullscreen();
        else if (!convertwindow(client))
            return;
    }
    if (fullscreenflag)
        flip();
    else
        blit(client);
}

void updatepalette(int first, int count) {
    if (screenbits == 8 && emulationdepth >= 15) {
        updatepalettelookup(first, count, emulationdepth);
        return;
    }
    if (!palette || first < 0 || count <= 0 || first + count > 256) return;
    auto* entries = reinterpret_cast<LPPALETTEENTRY>(paletteentries + first);
    if (palette->SetEntries(0, static_cast<DWORD>(first), static_cast<DWORD>(count), entries) == DDERR_SURFACELOST &&
        primary && primary->Restore() == DD_OK)
        palette->SetEntries(0, static_cast<DWORD>(first), static_cast<DWORD>(count), entries);
}

void displaysized(WPARAM type, LPARAM size) {
    // A pop-up window has its first WM_SIZE while it is created, before ShowWindow takes the
    // entry's show state, which that size type (0) would turn into "hide".
    if (IsWindowVisible(mainwindow)) showstate = static_cast<int>(type);
    if (type == SIZE_MINIMIZED || type == SIZE_MAXHIDE) {
        appactive = 0;
    } else {
        appactive = 1;
        const int width = LOWORD(size), height = HIWORD(size);
        if (!fullscreenflag && back && width > 0 && height > 0) resizeframe(width, height);
    }
    acquireinput();
}

void displayactivated() {
    acquireinput();
    if (!fullscreenflag && appactive && palette && primary) {
        if (primary->IsLost() == DDERR_SURFACELOST) primary->Restore();
        primary->SetPalette(palette);
        updatepalette(0, 256);
    }
    if (mainwindow) InvalidateRect(mainwindow, nullptr, TRUE);
}
