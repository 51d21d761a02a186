#include "graphics/panel.h"

#include <cstdlib>
#include <span>
#include <string>

#include "log/log.h"
#include "graphics/matrix.h"
#include "graphics/picture_header.h"
#include "resources/assets.h"

namespace graphics {

using logging::Log;

namespace {
constexpr uint32_t kQuadBytes = 4 * sizeof(PanelVertex);
}  // namespace

Panel::Panel(Device* device, int32_t width, int32_t height, uint32_t colour)
    : device_(device), width_(width), height_(height), colour_(colour) {
    if (CreateVB()) FillVertices();
    Log("Panel::Create");
}

Panel::~Panel() {
    texture_.reset();
    vertexBuffer_.reset();
    Log("Panel::Destroy");
}

bool Panel::CreateVB() {
    if (device_) vertexBuffer_ = device_->CreateVertexBuffer(kQuadBytes, kPanelVertexFormat);
    if (!vertexBuffer_) {
        Log("Panel::CreateVB");
        return false;
    }
    return true;
}

bool Panel::FillVertices() {
    if (!vertexBuffer_) return false;
    // Centred on the quad's own origin; half sizes exact, so odd sizes give
    // half-pixel corners that the placement's whole-pixel offset completes.
    const float hw = float(width_) / 2.0f;
    const float hh = float(height_) / 2.0f;
    std::span<PanelVertex> v = vertexBuffer_->Lock();
    v[0] = {-hw, -hh, 1.0f, colour_, 0.0f, 1.0f};   // bottom left
    v[1] = {-hw, +hh, 1.0f, colour_, 0.0f, 0.0f};   // top left
    v[2] = {+hw, -hh, 1.0f, colour_, 1.0f, 1.0f};   // bottom right
    v[3] = {+hw, +hh, 1.0f, colour_, 1.0f, 0.0f};   // top right
    return true;
}

bool Panel::SetAlpha(uint32_t alpha) {
    if (!vertexBuffer_) return false;
    if (alpha > 255) alpha = 255;
    for (PanelVertex& v : vertexBuffer_->Lock()) v.diffuse = (v.diffuse & 0x00FFFFFFu) | (alpha << 24);
    return true;
}

bool Panel::SetTextureMem(resources::AssetSource& assets, const char* memberName, uint32_t colourKey) {
    // A failed read leaves no bytes, and the texture creation below fails on
    // them: one log line covers both. A member or picture larger than the
    // disk allows is refused before anything is allocated for it, with one
    // line more that says why.
    resources::MemberRead member = assets.Read(memberName, resources::kMaxPictureMemberBytes);
    if (member.overLimit) {
        Log("Panel::Refused(%s: %u bytes unpacked, more than the %u a picture may have)", memberName,
            unsigned(member.claimedSize), unsigned(resources::kMaxPictureMemberBytes));
    } else if (member.data) {
        const std::span<const uint8_t> bytes = member.bytes();
        const PictureHeader header = ReadPictureHeader(bytes);
        if (IsOversized(header, resources::kMaxPictureSide))
            Log("Panel::Refused(%s: a %s, larger than %ux%u)", memberName, Describe(header).c_str(),
                unsigned(resources::kMaxPictureSide), unsigned(resources::kMaxPictureSide));
        else if (device_)
            texture_ = device_->CreateTextureFromFileInMemory(bytes, width_, height_, colourKey);
    }
    member.data.reset();
    if (!texture_) {
        Log("Panel::SetTextureMem(%s)", memberName);
        logging::Notice(logging::NoticeKind::MemberUnreadable, memberName);
        return false;
    }
    return true;
}

void Panel::Draw() {
    if (!vertexBuffer_ || !device_) return;
    device_->SetStreamSource(vertexBuffer_.get());
    if (texture_) {
        device_->SetTexture(texture_.get());
        device_->SetTextureStageState(TextureStageState::AlphaOp, kTextureOpModulate);
    } else {
        device_->SetTexture(nullptr);
    }
    device_->DrawPrimitiveStrip(0, 2);
}

void Panel::SetPosition(int32_t x, int32_t y) {
    if (!device_) return;
    const int32_t dx = x + width_ / 2 - kScreenWidth / 2;
    const int32_t dy = -(y + height_ / 2 - kScreenHeight / 2);
    device_->SetTransform(TransformType::World, Translation(float(dx), float(dy), 0.0f));
}

std::span<const PanelVertex> Panel::Vertices() const {
    if (!vertexBuffer_) return {};
    return vertexBuffer_->Vertices();
}

}  // namespace graphics
