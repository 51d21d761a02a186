/*
 * Turns ImGui's output into SDL_Renderer calls. The font atlas is uploaded once and its texture
 * pointer becomes ImGui's texture id; each draw command later hands such an id back, and it is
 * cast to the texture to draw with. The atlas step must follow the adding of fonts and precede the
 * first frame.
 */
#include "app/platform/imgui_renderer.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace app::platform {

// On failure returns null and leaves the atlas without a texture id. Blending is needed because
// glyph shapes are held in the alpha channel.
SDL_Texture* CreateImGuiFontTexture(SDL_Renderer* renderer) {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // Bytes R, G, B, A in memory: SDL calls that ABGR8888 on a little-endian
    // machine and RGBA32 everywhere.
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width, height);
    if (!texture) return nullptr;
    SDL_UpdateTexture(texture, nullptr, pixels, width * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(texture));
    return texture;
}

namespace {

SDL_Rect ClipRectOf(const ImDrawCmd& cmd, const ImVec2& origin) {
    const float left = std::max(cmd.ClipRect.x - origin.x, 0.0f);
    const float top = std::max(cmd.ClipRect.y - origin.y, 0.0f);
    const float right = cmd.ClipRect.z - origin.x, bottom = cmd.ClipRect.w - origin.y;
    return {int(left), int(top), int(std::ceil(right - left)), int(std::ceil(bottom - top))};
}

void RenderList(SDL_Renderer* renderer, const ImDrawList& list, const ImVec2& origin) {
    const ImDrawVert* vertices = list.VtxBuffer.Data;
    const ImDrawIdx* indices = list.IdxBuffer.Data;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.UserCallback || cmd.ElemCount == 0) continue;
        const SDL_Rect clip = ClipRectOf(cmd, origin);
        if (clip.w <= 0 || clip.h <= 0) continue;
        SDL_RenderSetClipRect(renderer, &clip);
        // Indices count from the command's own first vertex, so the pointers start there and the
        // vertex count shrinks by the same offset.
        const ImDrawVert* first = vertices + cmd.VtxOffset;
        // ImGui's packed colour has red in its lowest byte: the bytes R, G,
        // B, A of SDL_Color.
        SDL_RenderGeometryRaw(renderer, reinterpret_cast<SDL_Texture*>(cmd.GetTexID()), &first->pos.x,
                              int(sizeof(ImDrawVert)), reinterpret_cast<const SDL_Color*>(&first->col),
                              int(sizeof(ImDrawVert)), &first->uv.x, int(sizeof(ImDrawVert)),
                              list.VtxBuffer.Size - int(cmd.VtxOffset), indices + cmd.IdxOffset, int(cmd.ElemCount),
                              int(sizeof(ImDrawIdx)));
    }
}

}  // namespace

void RenderImGuiDrawData(SDL_Renderer* renderer, const ImDrawData* data) {
    if (!data) return;
    for (int i = 0; i < data->CmdListsCount; ++i) RenderList(renderer, *data->CmdLists[i], data->DisplayPos);
    // Lifts the last command's clipping, which would otherwise cut off whatever is drawn next.
    SDL_RenderSetClipRect(renderer, nullptr);
}

}  // namespace app::platform
