/*
 * Keeps the places of elements and stacks on a simulated display and reports them to listening
 * clients. News from the media manager and client commands both run inside Change and edit
 * m_items; where the layout may differ they end in Tell, which has Arrange compute the rectangles,
 * queues the layout as bytes and notes a text line for places that differ from m_told. The order
 * of m_items is the order in the grid and in the off-screen list, so reordering means moving
 * entries in the vector. With m_auto off, items are still recorded, but Tell does nothing and
 * commands have no effect.
 */
#include "SimMediaLayout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <set>

namespace tavrelo {
namespace sim {

const UUID SIM_IID_MEDIA_LAYOUT("dbe72ce0-8862-11e3-baa7-0800200c9a66");

namespace {

// Answer checks its range with MOVE_BEGIN and SCALE as the two ends, and Command handles SCALE in
// its default branch. A method added after SCALE needs both places changed.
enum : uint16_t {
    MOVE_BEGIN = 2,
    MOVE_IN_PROGRESS = 3,
    MOVE_COMPLETE = 4,
    MOVE_AREA = 5,
    PREVIEW_ON = 6,
    PREVIEW_OFF = 7,
    LAYOUT_MODE = 8,
    PRESENT = 9,
    SCALE = 10,
};
enum : uint16_t { LAYOUT_CHANGE = 100, ASPECT_RATIO = 101, PREVIEW_STARTED = 102, PREVIEW_ENDED = 103 };
// These values go into the report unchanged. MoveToArea accepts the first two from a client and
// ignores the others. With m_auto on, NOT_PLACED lasts until the next Arrange, which turns it into
// ON_SCREEN.
enum : int32_t { ON_SCREEN = 0, OFF_SCREEN = 1, NOT_PLACED = 2, IN_STACK = 3 };

constexpr float kSmallest = 0.05f;

float Clamp(float v, float low, float high)
{
    return std::min(std::max(v, low), high);
}

// Moves a rectangle (left, top, right, bottom; y upwards) inside the screen.
void KeepOnScreen(float r[4])
{
    // The size is capped at 1 first, so the upper bound 1 - width cannot fall below 0. The far
    // edges are then rebuilt from the near ones: left 0.9 and right 1.3 give width 0.4, left 0.6
    // and right 1.0.
    const float width = std::min(r[2] - r[0], 1.0f);
    const float height = std::min(r[1] - r[3], 1.0f);
    r[0] = Clamp(r[0], 0.0f, 1.0f - width);
    r[3] = Clamp(r[3], 0.0f, 1.0f - height);
    r[2] = r[0] + width;
    r[1] = r[3] + height;
}

std::string Describe(const SimPlacement& p)
{
    char text[160];
    switch (p.area) {
    case ON_SCREEN:
        std::snprintf(text, sizeof text, "on screen at %.3f %.3f %.3f %.3f", p.onScreen[0], p.onScreen[1],
                      p.onScreen[2], p.onScreen[3]);
        break;
    case OFF_SCREEN:
        std::snprintf(text, sizeof text, "off screen, place %d", static_cast<int>(p.listIndex));
        break;
    case IN_STACK:
        std::snprintf(text, sizeof text, "in stack %s", p.stack.ToString().c_str());
        break;
    default:
        std::snprintf(text, sizeof text, "not placed");
        break;
    }
    return "layout " + p.id.ToString() + ": " + text;
}

bool SamePlace(const SimPlacement& a, const SimPlacement& b)
{
    return a.area == b.area && a.stack == b.stack && a.listIndex == b.listIndex && std::equal(a.onScreen, a.onScreen + 4, b.onScreen) &&
           std::equal(a.offScreen, a.offScreen + 4, b.offScreen);
}

}  // namespace

SimMediaLayout::SimMediaLayout(DisplaySimulator& sim) : SimNotifyingInterface(sim, SIM_IID_MEDIA_LAYOUT) {}

void SimMediaLayout::SetAutoLayout(bool on, std::function<void(const std::string&)> report)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_auto = on;
    m_report = std::move(report);
}

std::vector<SimPlacement> SimMediaLayout::Placements()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_items;
}

// The pointer goes into m_items and is void after an insert or erase there, so look the item up
// again after MoveToArea.
SimPlacement* SimMediaLayout::Find(const UUID& id)
{
    auto found = std::find_if(m_items.begin(), m_items.end(), [&](const SimPlacement& p) { return p.id == id; });
    return found == m_items.end() ? nullptr : &*found;
}

// ---------------------------------------------------------------------------
// What the media manager tells

void SimMediaLayout::ItemAdded(const UUID& id, bool onScreen)
{
    ItemsAdded({id}, onScreen);
}

void SimMediaLayout::ItemsAdded(const std::vector<UUID>& ids, bool onScreen)
{
    Change([&] {
        // Many are looked up in a set; one alone is cheaper to look for.
        const bool many = ids.size() > 1;
        // The set starts with the known ids and grows with the new ones, so insert returns false
        // for known items and for repeats within ids alike. For a single id it stays empty and
        // Find decides.
        std::set<UUID> placed;
        for (size_t i = 0; many && i < m_items.size(); ++i) {
            placed.insert(m_items[i].id);
        }
        for (const UUID& id : ids) {
            if (many ? placed.insert(id).second : Find(id) == nullptr) {
                SimPlacement item;
                item.id = id;
                item.area = onScreen ? ON_SCREEN : NOT_PLACED;
                m_items.push_back(item);
            }
        }
        Tell();
    });
}

void SimMediaLayout::ItemRemoved(const UUID& id)
{
    Change([&] {
        const auto same = [&](const SimPlacement& p) { return p.id == id; };
        if (m_auto && Find(id) != nullptr) {
            m_lines.push_back("layout " + id.ToString() + ": removed");
        }
        m_items.erase(std::remove_if(m_items.begin(), m_items.end(), same), m_items.end());
        // Dropping the item here too keeps the indexes of m_told and m_items in step for Tell, and
        // an item added again under the same id is described afresh.
        m_told.erase(std::remove_if(m_told.begin(), m_told.end(), same), m_told.end());
        Tell();
    });
}

void SimMediaLayout::ItemsStacked(const UUID& stack, const std::vector<UUID>& ids)
{
    Change([&] {
        for (const UUID& id : ids) {
            if (SimPlacement* item = Find(id)) {
                item->area = IN_STACK;
                item->stack = stack;
            }
        }
        Tell();
    });
}

void SimMediaLayout::ItemsUnstacked(const std::vector<UUID>& ids)
{
    Change([&] {
        for (const UUID& id : ids) {
            SimPlacement* item = Find(id);
            // Items outside a stack keep their place. The others return at their old position in
            // m_items, since stacking does not reorder the vector, and Arrange then puts them on
            // screen.
            if (item != nullptr && item->area == IN_STACK) {
                item->area = NOT_PLACED;
                item->stack = UUID();
            }
        }
        Tell();
    });
}

// ---------------------------------------------------------------------------
// The layout

void SimMediaLayout::MoveToArea(const UUID& id, int32_t area)
{
    auto found = std::find_if(m_items.begin(), m_items.end(), [&](const SimPlacement& p) { return p.id == id; });
    if (found == m_items.end() || found->area == area || found->area == IN_STACK ||
        (area != ON_SCREEN && area != OFF_SCREEN)) {
        return;
    }
    // It goes last in its new area.
    SimPlacement item = *found;
    m_items.erase(found);
    item.area = area;
    // Otherwise Arrange would skip the item in free mode and leave it without a fresh cell.
    item.moved = false;
    m_items.push_back(item);
}

// Works in two passes: the first sorts the items into on-screen and off-screen and resets the
// stacked ones, the second gives rectangles by position in those two lists. The pointers stay
// valid because m_items neither grows nor shrinks here.
void SimMediaLayout::Arrange()
{
    std::vector<SimPlacement*> screen;
    std::vector<SimPlacement*> list;
    for (SimPlacement& item : m_items) {
        if (item.area == NOT_PLACED) {
            item.area = ON_SCREEN;  // the display shows what it has not placed yet
        }
        if (item.area == ON_SCREEN) {
            screen.push_back(&item);
        } else if (item.area == OFF_SCREEN) {
            list.push_back(&item);
        } else {
            item = SimPlacement{item.id, item.area, item.stack, {}, {}, -1.0f, false};
        }
    }
    // Cells of a grid that fits every on-screen item.
    const size_t count = screen.size();
    // Columns are the square root rounded up, rows what the count then needs: 5 items give 3
    // columns and (5 + 2) / 3 = 2 rows. Index 4 falls in column 1, row 1, so its cell starts at
    // left 0.333 and top 0.5.
    const size_t columns = count == 0 ? 1 : static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    const size_t rows = count == 0 ? 1 : (count + columns - 1) / columns;
    const float width = 1.0f / static_cast<float>(columns);
    const float height = 1.0f / static_cast<float>(rows);
    for (size_t i = 0; i < count; ++i) {
        SimPlacement& item = *screen[i];
        std::fill(item.offScreen, item.offScreen + 4, 0.0f);
        item.listIndex = -1.0f;
        // An item the user placed still counts in the grid, so the others do not shift into its
        // cell. In grid mode the test fails, the item gets its cell and the flag is cleared below.
        if (m_mode == 1 && item.moved) {
            continue;  // where the user put it
        }
        const float left = static_cast<float>(i % columns) * width;
        const float top = 1.0f - static_cast<float>(i / columns) * height;
        item.onScreen[0] = left + kCellMargin * width;
        item.onScreen[1] = top - kCellMargin * height;
        item.onScreen[2] = left + width - kCellMargin * width;
        item.onScreen[3] = top - height + kCellMargin * height;
        item.moved = false;
    }
    // Off-screen items split the full height into equal strips from the top: with 4 items a strip
    // is 0.25 high, and index 1 runs from 0.75 down to 0.5.
    const float tile = list.empty() ? 1.0f : 1.0f / static_cast<float>(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        SimPlacement& item = *list[i];
        const float top = 1.0f - static_cast<float>(i) * tile;
        const float offScreen[4] = {0.0f, top, 1.0f, top - tile};
        std::copy(offScreen, offScreen + 4, item.offScreen);
        std::fill(item.onScreen, item.onScreen + 4, 0.0f);
        item.listIndex = static_cast<float>(i);
        item.moved = false;
    }
}

// The bytes carry no field names, so order and width are the format: the off-screen rectangle
// comes before the on-screen one, and the mode follows once after the last item. Call it after
// Arrange, or the rectangles are stale.
std::string SimMediaLayout::ReportBytes() const
{
    SimPayload report;
    report->WriteUint32(static_cast<uint32_t>(m_items.size()));
    for (const SimPlacement& item : m_items) {
        item.id.Serialize(report.Get());
        report->WriteInt32(item.area);
        for (float v : item.offScreen) {
            report->WriteFloat(v);
        }
        for (float v : item.onScreen) {
            report->WriteFloat(v);
        }
        report->WriteFloat(item.listIndex);
    }
    report->WriteInt32(m_mode);
    return report.Bytes();
}

// Arranges the items and queues the layout for every listener (or for
// one); the lines of the items that moved wait in m_lines.
void SimMediaLayout::Tell(const UUID& only)
{
    if (!m_auto) {
        return;
    }
    Arrange();
    const std::string bytes = ReportBytes();
    // A nil id means all listeners. ListenerAdded passes one id, so the others are not sent a
    // layout they already have.
    const std::vector<UUID> targets = only.IsNil() ? Listeners() : std::vector<UUID>{only};
    for (const UUID& target : targets) {
        m_sim.QueuePushObject(target, SIM_IID_MEDIA_LAYOUT, LAYOUT_CHANGE, bytes);
    }
    for (size_t i = 0; i < m_items.size(); ++i) {
        const SimPlacement& item = m_items[i];
        // Mostly where it was in the order, so looked for there first.
        auto before = i < m_told.size() && m_told[i].id == item.id
                          ? m_told.begin() + static_cast<std::ptrdiff_t>(i)
                          : std::find_if(m_told.begin(), m_told.end(),
                                         [&](const SimPlacement& p) { return p.id == item.id; });
        // An item missing from m_told is new and gets a line too. m_told is replaced as a whole
        // afterwards, so an unchanged place is not described again.
        if (before == m_told.end() || !SamePlace(*before, item)) {
            m_lines.push_back(Describe(item));
        }
    }
    m_told = m_items;
}

void SimMediaLayout::ListenerAdded(const UUID& callbacksConnectionId)
{
    Change([&] {
        if (!m_auto) {
            return;
        }
        const SimConfig& config = m_sim.ConfigLocked();
        // A negative delay leaves the ratio out. 1920 by 1080 gives 1.778; a height of 0 gives 1
        // instead of a division by zero.
        if (config.aspectRatioDelayMs >= 0) {
            SimPayload ratio;
            ratio->WriteFloat(config.resolutionHeight == 0 ? 1.0f
                                                           : static_cast<float>(config.resolutionWidth) /
                                                                 static_cast<float>(config.resolutionHeight));
            m_sim.QueuePushObject(callbacksConnectionId, SIM_IID_MEDIA_LAYOUT, ASPECT_RATIO, ratio.Bytes(),
                                  static_cast<uint32_t>(config.aspectRatioDelayMs));
        }
        Tell(callbacksConnectionId);
    });
}

// ---------------------------------------------------------------------------
// Commands

RESULT SimMediaLayout::Answer(uint16_t method, IDataStream* request, IDataStream* reply)
{
    (void)reply;
    if (method < MOVE_BEGIN || method > SCALE) {
        return RESULT_NOT_IMPLEMENTED;
    }
    // Without its own layout the display records the commands and answers
    // nothing; a test pushes the layouts.
    RESULT result = RESULT_OK;
    // The result is written through the reference and read right after, which needs Change to run
    // the function before it returns.
    Change([&] { result = m_auto ? Command(method, request) : RESULT_OK; });
    return result;
}

// Each branch reads its whole request before it changes anything, so a short request gives
// RESULT_INVALID_ARG and leaves layout and drag as they were. A drag spans three methods that
// share m_dragged, m_hotSpot, m_dragAt and m_dragMoved.
RESULT SimMediaLayout::Command(uint16_t method, IDataStream* request)
{
    UUID id;
    uint32_t area = 0;
    float x = 0;
    float y = 0;
    switch (method) {
    case MOVE_BEGIN:
        if (Failed(ReadUuid(request, id)) || Failed(request->ReadUint32(area)) || Failed(request->ReadFloat(x)) ||
            Failed(request->ReadFloat(y))) {
            return RESULT_INVALID_ARG;
        }
        m_dragged = id;
        // The grab point is a fraction of the item, not of the screen: MOVE_COMPLETE multiplies it
        // by the item's width and height. The area is read to reach the floats behind it.
        m_hotSpot[0] = Clamp(x, 0.0f, 1.0f);
        m_hotSpot[1] = Clamp(y, 0.0f, 1.0f);
        m_dragMoved = false;
        return RESULT_OK;
    case MOVE_IN_PROGRESS:
        if (Failed(ReadUuid(request, id)) || Failed(request->ReadUint32(area)) || Failed(request->ReadFloat(x)) ||
            Failed(request->ReadFloat(y))) {
            return RESULT_INVALID_ARG;
        }
        if (id != m_dragged) {
            return RESULT_OK;
        }
        m_dragMoved = true;
        m_dragAt[0] = Clamp(x, 0.0f, 1.0f);
        m_dragAt[1] = Clamp(y, 0.0f, 1.0f);
        // The item changes areas while it is dragged; it settles on release.
        if (SimPlacement* item = Find(id)) {
            // The layout goes out at a change of area, not at each pointer step. Arranging also
            // gives the item a cell rectangle, whose size the drop uses in free mode.
            if (item->area != static_cast<int32_t>(area) && item->area != IN_STACK) {
                MoveToArea(id, static_cast<int32_t>(area));
                Tell();
            }
        }
        return RESULT_OK;
    case MOVE_COMPLETE: {
        if (Failed(ReadUuid(request, id)) || Failed(request->ReadUint32(area))) {
            return RESULT_INVALID_ARG;
        }
        MoveToArea(id, static_cast<int32_t>(area));
        // Looked up after MoveToArea, which may have put the item at the end of the vector.
        // Without a MOVE_IN_PROGRESS m_dragAt is left from an earlier drag, hence the test of
        // m_dragMoved.
        SimPlacement* item = Find(id);
        if (item != nullptr && id == m_dragged && m_dragMoved && item->area == ON_SCREEN) {
            if (m_mode == 1) {
                // The grab point lands where the pointer let go.
                const float width = item->onScreen[2] - item->onScreen[0];
                const float height = item->onScreen[1] - item->onScreen[3];
                // With width 0.4, grab point 0.25 and the pointer at 0.5, the left edge lands at
                // 0.5 - 0.25 * 0.4 = 0.4. Vertically the same is reckoned from the bottom edge.
                item->onScreen[0] = m_dragAt[0] - m_hotSpot[0] * width;
                item->onScreen[3] = m_dragAt[1] - m_hotSpot[1] * height;
                item->onScreen[2] = item->onScreen[0] + width;
                item->onScreen[1] = item->onScreen[3] + height;
                KeepOnScreen(item->onScreen);
                // Without the flag the Tell below would have Arrange put the item back into its
                // grid cell.
                item->moved = true;
            } else {
                // Into the grid cell under the pointer: before the item there.
                const UUID target = [&] {
                    for (const SimPlacement& p : m_items) {
                        if (p.area == ON_SCREEN && p.id != id && m_dragAt[0] >= p.onScreen[0] &&
                            m_dragAt[0] <= p.onScreen[2] && m_dragAt[1] >= p.onScreen[3] && m_dragAt[1] <= p.onScreen[1]) {
                            return p.id;
                        }
                    }
                    return UUID();
                }();
                if (!target.IsNil()) {
                    // Copy, erase, then search: the erase shifts the vector, so the target's
                    // position is taken afterwards. From A B C D, dropping D on B gives A D B C,
                    // and dropping A on C gives B A C D.
                    SimPlacement moved = *item;
                    m_items.erase(m_items.begin() + (item - m_items.data()));
                    auto at = std::find_if(m_items.begin(), m_items.end(),
                                           [&](const SimPlacement& p) { return p.id == target; });
                    m_items.insert(at, moved);
                }
            }
        }
        m_dragged = UUID();
        Tell();  // also when nothing changed: the client puts the item back
        return RESULT_OK;
    }
    case MOVE_AREA: {
        uint32_t count = 0;
        if (Failed(request->ReadUint32(count))) {
            return RESULT_INVALID_ARG;
        }
        std::vector<UUID> ids;
        // The ids are collected first because the area follows them. MoveToArea appends, so the
        // items that change area arrive there in the order of the request.
        for (uint32_t i = 0; i < count; ++i) {
            if (Failed(ReadUuid(request, id))) {
                return RESULT_INVALID_ARG;
            }
            ids.push_back(id);
        }
        if (Failed(request->ReadUint32(area))) {
            return RESULT_INVALID_ARG;
        }
        for (const UUID& each : ids) {
            MoveToArea(each, static_cast<int32_t>(area));
        }
        Tell();
        return RESULT_OK;
    }
    case PREVIEW_ON:
    case PREVIEW_OFF: {
        SimPayload told;
        if (method == PREVIEW_ON) {
            if (Failed(ReadUuid(request, id))) {
                return RESULT_INVALID_ARG;
            }
            id.Serialize(told.Get());
        }
        m_lines.push_back(method == PREVIEW_ON ? "quick view of " + id.ToString() : "quick view ended");
        for (const UUID& target : Listeners()) {
            m_sim.QueuePushObject(target, SIM_IID_MEDIA_LAYOUT, method == PREVIEW_ON ? PREVIEW_STARTED : PREVIEW_ENDED,
                                  told.Bytes());
        }
        return RESULT_OK;
    }
    case LAYOUT_MODE: {
        uint8_t mode = 0;
        if (Failed(request->ReadUint8(mode))) {
            return RESULT_INVALID_ARG;
        }
        // Values above 1 count as 1, since the other code compares with 1. Going back to 0 drops
        // the places users chose: Arrange gives those items cells and clears moved.
        m_mode = mode == 0 ? 0 : 1;
        Tell();
        return RESULT_OK;
    }
    case PRESENT:
        if (Failed(ReadUuid(request, id))) {
            return RESULT_INVALID_ARG;
        }
        MoveToArea(id, ON_SCREEN);
        Tell();
        return RESULT_OK;
    default: {  // SCALE
        bool flag = false;
        if (Failed(ReadUuid(request, id)) || Failed(request->ReadFloat(x)) || Failed(request->ReadFloat(y)) ||
            Failed(request->ReadBool(flag))) {
            return RESULT_INVALID_ARG;
        }
        SimPlacement* item = Find(id);
        // A grid keeps its cells; a free layout scales about the centre.
        if (item != nullptr && item->area == ON_SCREEN && m_mode == 1 && std::isfinite(x) && std::isfinite(y)) {
            float* r = item->onScreen;
            // Growing about the centre may pass the screen's edge: left 0.1 and right 0.5 scaled
            // by 2 give width 0.8 about 0.3, so -0.1 to 0.7, which KeepOnScreen shifts to 0 to
            // 0.8. Factors that are not finite are turned away above because Clamp hands NaN
            // through.
            const float width = Clamp((r[2] - r[0]) * x, kSmallest, 1.0f);
            const float height = Clamp((r[1] - r[3]) * y, kSmallest, 1.0f);
            const float cx = (r[0] + r[2]) / 2;
            const float cy = (r[1] + r[3]) / 2;
            r[0] = cx - width / 2;
            r[2] = cx + width / 2;
            r[3] = cy - height / 2;
            r[1] = cy + height / 2;
            KeepOnScreen(r);
            item->moved = true;
            Tell();
        }
        return RESULT_OK;
    }
    }
}

}  // namespace sim
}  // namespace tavrelo
