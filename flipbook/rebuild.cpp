// Rebuilt frames: the changed pixels of a picture, split by colour where one
// image cannot hold them, each image encoded by the frame encoder.
#include "rebuild.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Opaque colours to small numbers, in a table with open addressing: a frame
// looks up every pixel it rebuilds. Transparency (0) marks an empty slot.
class colour_map {
public:
    colour_map() { keys_.assign(1024, 0), values_.assign(1024, 0); }
    // The number of `colour`, or -1.
    int find(gif_pixel colour) const {
        std::size_t slot = slot_of(colour);
        return keys_[slot] == colour ? values_[slot] : -1;
    }
    // Adds `colour` with `value` unless it is there: whether it was added.
    bool add(gif_pixel colour, int value) {
        std::size_t slot = slot_of(colour);
        if (keys_[slot] == colour) return false;
        if ((count_ + 1) * 2 > keys_.size()) {
            grow();
            slot = slot_of(colour);
        }
        keys_[slot] = colour;
        values_[slot] = value;
        ++count_;
        return true;
    }

private:
    // Twice the slots, every colour placed anew.
    void grow() {
        std::vector<gif_pixel> keys = std::move(keys_);
        std::vector<int> values = std::move(values_);
        keys_.assign(keys.size() * 2, 0);
        values_.assign(keys.size() * 2, 0);
        for (std::size_t slot = 0; slot < keys.size(); ++slot) {
            if (keys[slot] == 0) continue;
            std::size_t to = slot_of(keys[slot]);
            keys_[to] = keys[slot];
            values_[to] = values[slot];
        }
    }
    std::size_t slot_of(gif_pixel colour) const {
        std::size_t mask = keys_.size() - 1;
        std::size_t slot = (static_cast<std::size_t>(colour) * 2654435761U) & mask;
        while (keys_[slot] != 0 && keys_[slot] != colour) slot = (slot + 1) & mask;
        return slot;
    }
    std::vector<gif_pixel> keys_;
    std::vector<int> values_;
    std::size_t count_ = 0;
};

// Appends `image` with a graphic control of `control_packed` (disposal and
// user input), its transparency and `delay`.
void append_image(std::vector<std::uint8_t>& out, const encoded_image& image, int control_packed, int delay) {
    gif_graphic_control control{gif_extension_introducer,
                                gif_label_graphic_control,
                                4,
                                static_cast<std::uint8_t>(control_packed | (image.transparent >= 0 ? 0x01 : 0)),
                                static_cast<std::uint16_t>(delay),
                                static_cast<std::uint8_t>(image.transparent < 0 ? 0 : image.transparent),
                                0};
    std::uint8_t control_bytes[gif_graphic_control_size];
    gif_encode_graphic_control(control, control_bytes);
    out.insert(out.end(), control_bytes, control_bytes + sizeof control_bytes);
    out.insert(out.end(), image.bytes.begin(), image.bytes.end());
}

}  // namespace

rebuild_result rebuild_frame(const rebuild_request& request) {
    rebuild_memory memory;
    return rebuild_frame(request, memory);
}

rebuild_result rebuild_frame(const rebuild_request& request, rebuild_memory& memory) {
    rebuild_result result;
    const int width = request.width;
    const int height = request.height;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The pixels that change: those an image can draw.
    screen_area changed;
    for (int y = 0; y < height; ++y) {
        std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        int first = -1;
        int end = 0;
        for (int x = 0; x < width; ++x) {
            std::size_t i = row + static_cast<std::size_t>(x);
            if (request.shown[i] == request.before[i] || request.shown[i] == 0) continue;
            if (first < 0) first = x;
            end = x + 1;
        }
        if (first >= 0) changed.add(screen_area{first, y, end, y + 1});
    }
    screen_area rect = changed;
    rect.add(request.area);
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::min(rect.right, width);
    rect.bottom = std::min(rect.bottom, height);
    const int packed = (request.user_input ? 0x02 : 0) | ((request.disposal & 7) << 2);

    encoder_palette& global = memory.global;
    global.colours.clear();
    for (int i = 0; i < request.global_count; ++i) global.colours.push_back(gif_pixel_of(request.global[i]));
    index_palette(global);
    encoded_image& image = memory.image;
    if (encode_image_of_change(changed, request.before, request.shown, width, height, global, &rect, image)) {
        append_image(result.bytes, image, packed, request.delay);
        result.images = 1;
        result.last = image.rect;
        return result;
    }

    // More colours than one image holds: a share of 255 colours an image, in
    // the order met, each but the last over the rectangle of its own pixels
    // and the last over the whole frame's, so that its disposal reaches it.
    colour_map seen;
    std::vector<gif_pixel> colours;
    for (int y = changed.top; y < changed.bottom; ++y) {
        std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = changed.left; x < changed.right; ++x) {
            std::size_t i = row + static_cast<std::size_t>(x);
            gif_pixel p = request.shown[i];
            if (p == request.before[i] || p == 0) continue;
            if (seen.add(p, 0)) colours.push_back(p);
        }
    }
    const std::size_t share = 255;
    std::vector<gif_pixel>& drawn = memory.drawn;
    std::vector<gif_pixel>& next = memory.next;
    drawn.assign(request.before, request.before + pixels);
    for (std::size_t from = 0; from + share < colours.size(); from += share) {
        colour_map part;
        for (std::size_t c = from; c < from + share; ++c) part.add(colours[c], 0);
        next = drawn;
        screen_area part_rect;
        for (int y = changed.top; y < changed.bottom; ++y) {
            std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            for (int x = changed.left; x < changed.right; ++x) {
                std::size_t i = row + static_cast<std::size_t>(x);
                gif_pixel p = request.shown[i];
                if (p == request.before[i] || p == 0 || part.find(p) < 0) continue;
                next[i] = p;
                part_rect.add(x, y);
            }
        }
        // At most 255 colours and the transparent index: one image holds them.
        encode_image_of_change(part_rect, drawn.data(), next.data(), width, height, global, nullptr, image);
        append_image(result.bytes, image, 1 << 2, 0);
        ++result.images;
        drawn.swap(next);
    }
    // The changes left hold at most 255 colours: changed_only fits them, with its transparent index.
    encode_image_of_change(changed, drawn.data(), request.shown, width, height, global, &rect, image);
    append_image(result.bytes, image, packed, request.delay);
    ++result.images;
    result.last = image.rect;
    if ((request.disposal & 7) == 3) result.restored = drawn;
    return result;
}
