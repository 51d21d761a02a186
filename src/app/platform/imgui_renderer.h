// Draws Dear ImGui's frames with an SDL_Renderer. Debian's libimgui ships the
// SDL2 platform backend compiled but not the SDL_Renderer one, so the few
// steps it takes live here.
#pragma once

struct SDL_Renderer;
struct SDL_Texture;
struct ImDrawData;

namespace app::platform {

// Makes the current ImGui context's font atlas into a texture of `renderer`
// and hands it to ImGui; the caller destroys it after the context.
SDL_Texture* CreateImGuiFontTexture(SDL_Renderer* renderer);

// Draws one finished ImGui frame (ImGui::GetDrawData()).
void RenderImGuiDrawData(SDL_Renderer* renderer, const ImDrawData* data);

}  // namespace app::platform
