#pragma once

// The display's media-layout service: it accepts the layout commands
// (methods 2 to 10) and calls its listeners back with layout reports
// (callbacks 100 to 103) when a test pushes them. With its own layout on it
// places the posted items itself, as a display does, and reports every
// layout, its aspect ratio and the full-screen preview to its listeners, and
// one line for each item that moved and for each quick view.

#include "SimNotifyingInterface.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tavrelo {
namespace sim {

extern const UUID SIM_IID_MEDIA_LAYOUT;

// One item's place, as a layout report carries it.
struct SimPlacement {
    UUID id;
    int32_t area = 2;              // 0 on screen, 1 off screen, 2 not placed, 3 in a stack
    UUID stack;                    // the stack it is in (area 3)
    float offScreen[4] = {};       // left, top, right, bottom in the off-screen list, y upwards
    float onScreen[4] = {};        // the same on the display's screen
    float listIndex = -1.0f;       // place in the off-screen list
    bool moved = false;            // placed by a drag (free layout)
};

class SimMediaLayout : public SimNotifyingInterface {
public:
    explicit SimMediaLayout(DisplaySimulator& sim);

    // Own layout: on screen a grid of cells in posting order (mode 0) or
    // where the user drags and scales them (mode 1), off screen a list.
    // `report` gets one line per item whose place changed (may be empty).
    void SetAutoLayout(bool on, std::function<void(const std::string&)> report = {});
    std::vector<SimPlacement> Placements();
    // The margin around an item in its grid cell, as a fraction of the cell.
    static constexpr float kCellMargin = 0.04f;

    // What the media manager tells the layout; each reports the new layout
    // when the own layout is on.
    void ItemAdded(const UUID& id, bool onScreen);
    // Several at once, in that order: arranged and reported once.
    void ItemsAdded(const std::vector<UUID>& ids, bool onScreen);
    void ItemRemoved(const UUID& id);
    void ItemsStacked(const UUID& stack, const std::vector<UUID>& ids);
    void ItemsUnstacked(const std::vector<UUID>& ids);

protected:
    RESULT Answer(uint16_t method, IDataStream* request, IDataStream* reply) override;
    void ListenerAdded(const UUID& callbacksConnectionId) override;

private:
    // Runs change under m_lock, then reports the lines it left.
    template <class F>
    void Change(F&& change)
    {
        std::vector<std::string> lines;
        std::function<void(const std::string&)> report;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            change();
            lines.swap(m_lines);
            report = m_report;
        }
        for (const std::string& line : lines) {
            if (report) {
                report(line);
            }
        }
    }
    // Under m_lock.
    SimPlacement* Find(const UUID& id);
    void MoveToArea(const UUID& id, int32_t area);
    void Arrange();
    std::string ReportBytes() const;
    void Tell(const UUID& only = UUID());
    RESULT Command(uint16_t method, IDataStream* request);

    std::mutex m_lock;
    bool m_auto = false;
    std::function<void(const std::string&)> m_report;
    std::vector<SimPlacement> m_items;  // posting order; a drag or Present moves an item to the end
    std::vector<SimPlacement> m_told;   // as last reported
    std::vector<std::string> m_lines;   // to report once the lock is released
    int32_t m_mode = 0;
    UUID m_dragged;
    float m_hotSpot[2] = {};
    bool m_dragMoved = false;
    float m_dragAt[2] = {};
};

}  // namespace sim
}  // namespace tavrelo
