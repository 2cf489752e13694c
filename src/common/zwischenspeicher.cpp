// SPDX-License-Identifier: MIT
#include "common/zwischenspeicher.h"

#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace zb {

namespace {

// A font's rendered texts; cleared as a whole when the chat input has produced too many.
constexpr std::size_t MAX_TEXTE_PRO_FONT = 256;

// Memos of drawn shapes: pieces standing still are drawn with the same pixels every frame;
// gliding ones leave a new memo at every step, so the memos are dropped now and then. A key
// keeps a few memos over different grounds: two pieces of one colour on one cell are drawn at
// the same place, the second one over the first.
constexpr std::size_t MAX_MEMOS = 64;
constexpr std::size_t MAX_MEMOS_PRO_SCHLUESSEL = 4;

// A memo may stand in for drawing only when box, format and every byte of vorher match the target;
// nachher then holds the result to copy in.
struct Memo {
    SDL_Rect box{};
    Uint32 format = 0;
    std::vector<Uint8> vorher; // the box's pixels before drawing, row after row
    std::vector<Uint8> nachher;
};

// Owns the surfaces in bilder and texte, which are raw pointers and need SDL_FreeSurface before
// their entries go; memos hold plain bytes and free themselves.
struct Speicher {
    bool an = true;
    std::unordered_map<std::uint64_t, std::vector<Memo>> memos;
    std::map<std::string, SDL_Surface*> bilder; // key: name, size and pixel format
    std::unordered_map<TTF_Font*, std::unordered_map<std::string, SDL_Surface*>> texte;
};

Speicher& speicher() {
    static Speicher s;
    return s;
}

// Pointers that gespeicherter_text gave out for these texts dangle afterwards.
void frei(std::unordered_map<std::string, SDL_Surface*>& texte) {
    for (auto& [schluessel, bild] : texte) {
        SDL_FreeSurface(bild);
    }
    texte.clear();
}

// Assumes 4 bytes per pixel. With a pitch of 400 and a box at (10, 3), row 2 starts at byte 5 *
// 400 + 40 = 2040.
Uint8* zeile(SDL_Surface* s, const SDL_Rect& box, int y) {
    return static_cast<Uint8*>(s->pixels) + (box.y + y) * s->pitch + box.x * 4;
}

// Rows are packed without the surface's pitch padding: a 10 x 3 box gives 120 bytes, and row 2
// starts at byte 80.
void lies_box(SDL_Surface* s, const SDL_Rect& box, std::vector<Uint8>& ziel) {
    const std::size_t breite = static_cast<std::size_t>(box.w) * 4;
    ziel.resize(breite * static_cast<std::size_t>(box.h));
    for (int y = 0; y < box.h; ++y) {
        std::memcpy(ziel.data() + breite * static_cast<std::size_t>(y), zeile(s, box, y), breite);
    }
}

// Reads s at the memo's own box, so the caller compares box and format first; that keeps the reads
// inside the surface.
bool box_gleich(SDL_Surface* s, const Memo& m) {
    const std::size_t breite = static_cast<std::size_t>(m.box.w) * 4;
    for (int y = 0; y < m.box.h; ++y) {
        if (std::memcmp(m.vorher.data() + breite * static_cast<std::size_t>(y), zeile(s, m.box, y),
                        breite) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

void zeichne_gemerkt(SDL_Surface* dst, SDL_Rect box, std::uint64_t schluessel,
                     const std::function<void()>& zeichne) {
    SDL_Rect ganz{0, 0, dst != nullptr ? dst->w : 0, dst != nullptr ? dst->h : 0};
    SDL_Rect b;
    // Whatever the memos can't handle is drawn directly: they need unlocked access and 4-byte
    // pixels. The box is clipped to the surface, so one at x = -5 with width 20 is remembered as x
    // = 0, width 15.
    if (!speicher().an || dst == nullptr || dst->pixels == nullptr || SDL_MUSTLOCK(dst) ||
        (dst->format->format != SDL_PIXELFORMAT_RGB888 &&
         dst->format->format != SDL_PIXELFORMAT_ARGB8888) ||
        !SDL_IntersectRect(&box, &ganz, &b)) {
        zeichne();
        return;
    }
    auto& memos = speicher().memos;
    auto it = memos.find(schluessel);
    // Only a new key can trigger the clearing, so at most 64 keys with 4 memos each are held.
    if (it == memos.end() && memos.size() >= MAX_MEMOS) {
        memos.clear();
    }
    std::vector<Memo>& unter_schluessel = it != memos.end() ? it->second : memos[schluessel];
    // The ground must match too, because anti-aliased edges mix with the pixels beneath them.
    for (const Memo& m : unter_schluessel) {
        if (SDL_RectEquals(&m.box, &b) && m.format == dst->format->format && box_gleich(dst, m)) {
            const std::size_t breite = static_cast<std::size_t>(b.w) * 4;
            for (int y = 0; y < b.h; ++y) {
                std::memcpy(zeile(dst, b, y),
                            m.nachher.data() + breite * static_cast<std::size_t>(y), breite);
            }
            return;
        }
    }
    if (unter_schluessel.size() >= MAX_MEMOS_PRO_SCHLUESSEL) {
        unter_schluessel.erase(unter_schluessel.begin()); // the oldest
    }
    Memo& m = unter_schluessel.emplace_back();
    m.box = b;
    m.format = dst->format->format;
    // The ground has to be saved before zeichne overwrites it. m refers into the vector, so
    // zeichne must not call zeichne_gemerkt or empty the cache.
    lies_box(dst, b, m.vorher);
    zeichne();
    lies_box(dst, b, m.nachher);
}

void zwischenspeicher_benutzen(bool an) {
    speicher().an = an;
}

bool zwischenspeicher_an() {
    return speicher().an;
}

// zeichne runs once per key, so a name must always stand for the same picture. Name "a" at 20 x 10
// gives "a/20x10/" plus the format number. The surface stays the cache's; callers must not free
// it.
SDL_Surface* gespeichertes_bild(std::string_view name, int w, int h, Uint32 format,
                                void (*zeichne)(SDL_Surface*)) {
    std::string schluessel(name);
    schluessel += '/' + std::to_string(w) + 'x' + std::to_string(h) + '/' + std::to_string(format);
    auto& bilder = speicher().bilder;
    if (auto it = bilder.find(schluessel); it != bilder.end()) {
        return it->second;
    }
    SDL_Surface* bild = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, format);
    if (bild == nullptr) {
        return nullptr;
    }
    zeichne(bild);
    SDL_SetSurfaceBlendMode(bild, SDL_BLENDMODE_NONE); // copied, never blended
    bilder.emplace(std::move(schluessel), bild);
    return bild;
}

// On nullptr, draw_text renders the text and hands it to speichere_text.
SDL_Surface* gespeicherter_text(TTF_Font* font, std::string_view schluessel) {
    auto& texte = speicher().texte;
    auto f = texte.find(font);
    if (f == texte.end()) {
        return nullptr;
    }
    auto it = f->second.find(std::string(schluessel));
    return it != f->second.end() ? it->second : nullptr;
}

// Takes ownership of bild. A full font is emptied before the insert, so the new surface survives
// and draw_text can still blit it.
void speichere_text(TTF_Font* font, std::string_view schluessel, SDL_Surface* bild) {
    auto& eigene = speicher().texte[font];
    if (eigene.size() >= MAX_TEXTE_PRO_FONT) {
        frei(eigene);
    }
    auto [it, neu] = eigene.emplace(std::string(schluessel), bild);
    // emplace keeps the old surface when the key exists, so it is freed and replaced here.
    if (!neu) {
        SDL_FreeSurface(it->second);
        it->second = bild;
    }
}

// close_font calls this before closing the font, since entries are found by the font's address
// alone.
void vergiss_texte(TTF_Font* font) {
    auto& texte = speicher().texte;
    if (auto f = texte.find(font); f != texte.end()) {
        frei(f->second);
        texte.erase(f);
    }
}

// Leaves the on/off switch as it is; later calls simply fill the cache again.
void leere_zwischenspeicher() {
    Speicher& s = speicher();
    for (auto& [schluessel, bild] : s.bilder) {
        SDL_FreeSurface(bild);
    }
    s.bilder.clear();
    for (auto& [font, texte] : s.texte) {
        frei(texte);
    }
    s.texte.clear();
    s.memos.clear();
}

} // namespace zb
