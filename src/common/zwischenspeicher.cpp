#include "common/zwischenspeicher.h"

#include <map>
#include <string>
#include <unordered_map>

namespace zb {

namespace {

// A font's rendered texts; cleared as a whole when the chat input has produced too many.
constexpr std::size_t MAX_TEXTE_PRO_FONT = 256;

struct Speicher {
    bool an = true;
    std::map<std::string, SDL_Surface*> bilder; // key: name, size and pixel format
    std::unordered_map<TTF_Font*, std::unordered_map<std::string, SDL_Surface*>> texte;
};

Speicher& speicher() {
    static Speicher s;
    return s;
}

void frei(std::unordered_map<std::string, SDL_Surface*>& texte) {
    for (auto& [key, bild] : texte) {
        SDL_FreeSurface(bild);
    }
    texte.clear();
}

} // namespace

void zwischenspeicher_benutzen(bool an) {
    speicher().an = an;
}

bool zwischenspeicher_an() {
    return speicher().an;
}

SDL_Surface* gespeichertes_bild(std::string_view name, int w, int h, Uint32 format,
                                void (*zeichne)(SDL_Surface*)) {
    std::string key(name);
    key += '/' + std::to_string(w) + 'x' + std::to_string(h) + '/' + std::to_string(format);
    auto& bilder = speicher().bilder;
    if (auto it = bilder.find(key); it != bilder.end()) {
        return it->second;
    }
    SDL_Surface* bild = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, format);
    if (bild == nullptr) {
        return nullptr;
    }
    zeichne(bild);
    SDL_SetSurfaceBlendMode(bild, SDL_BLENDMODE_NONE); // copied, never blended
    bilder.emplace(std::move(key), bild);
    return bild;
}

SDL_Surface* gespeicherter_text(TTF_Font* font, std::string_view key) {
    auto& texte = speicher().texte;
    auto f = texte.find(font);
    if (f == texte.end()) {
        return nullptr;
    }
    auto it = f->second.find(std::string(key));
    return it != f->second.end() ? it->second : nullptr;
}

void speichere_text(TTF_Font* font, std::string_view key, SDL_Surface* bild) {
    auto& eigene = speicher().texte[font];
    if (eigene.size() >= MAX_TEXTE_PRO_FONT) {
        frei(eigene);
    }
    auto [it, neu] = eigene.emplace(std::string(key), bild);
    if (!neu) {
        SDL_FreeSurface(it->second);
        it->second = bild;
    }
}

void vergiss_texte(TTF_Font* font) {
    auto& texte = speicher().texte;
    if (auto f = texte.find(font); f != texte.end()) {
        frei(f->second);
        texte.erase(f);
    }
}

void leere_zwischenspeicher() {
    Speicher& s = speicher();
    for (auto& [key, bild] : s.bilder) {
        SDL_FreeSurface(bild);
    }
    s.bilder.clear();
    for (auto& [font, texte] : s.texte) {
        frei(texte);
    }
    s.texte.clear();
}

} // namespace zb
