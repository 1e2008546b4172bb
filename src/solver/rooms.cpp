#include "solver/rooms.h"

#include <algorithm>

namespace solver_detail {

namespace {

bool in(const uint32_t* rows, int c) { return (rows[c / kSide] >> (c % kSide)) & 1u; }

// Whether floor cell `c` lies in no 2x2 square of floor: a corridor, a
// door, a corner of a winding passage.
bool narrow(const uint32_t* rows, int c) {
    for (int dy : {-kSide, 0}) {
        for (int dx : {-1, 0}) {
            int top = c + dy + dx;
            if (in(rows, top) && in(rows, top + 1) && in(rows, top + kSide) && in(rows, top + kSide + 1)) {
                return false;
            }
        }
    }
    return true;
}

// The cells joined to `from` among those `take` says yes to, from `from`.
template <class Take>
std::vector<int> component(int from, Take take) {
    std::vector<int> cells{from};
    for (size_t k = 0; k < cells.size(); ++k) {
        for (int d : kOffset) {
            int c = cells[k] + d;
            if (take(c)) cells.push_back(c);
        }
    }
    return cells;
}

}  // namespace

Rooms find_rooms(const uint32_t* rows) {
    Rooms r;
    r.room_of.assign(kCells, -1);
    std::vector<char> is_narrow(kCells, 0), done(kCells, 0);
    for (int c = 0; c < kCells; ++c) is_narrow[size_t(c)] = in(rows, c) && narrow(rows, c);
    for (int c = 0; c < kCells; ++c) {
        if (!in(rows, c) || is_narrow[size_t(c)] || r.room_of[size_t(c)] >= 0) continue;
        int room = r.count++;
        r.room_of[size_t(c)] = room;
        component(c, [&](int n) {
            if (!in(rows, n) || is_narrow[size_t(n)] || r.room_of[size_t(n)] >= 0) return false;
            r.room_of[size_t(n)] = room;
            return true;
        });
    }
    for (int c = 0; c < kCells; ++c) {
        if (!is_narrow[size_t(c)] || done[size_t(c)]) continue;
        done[size_t(c)] = 1;
        RoomLink link;
        link.cells = component(c, [&](int n) {
            if (!is_narrow[size_t(n)] || done[size_t(n)]) return false;
            done[size_t(n)] = 1;
            return true;
        });
        std::sort(link.cells.begin(), link.cells.end());
        for (int t = 0; t < int(link.cells.size()); ++t) {
            int cell = link.cells[size_t(t)];
            for (int d : kOffset) {
                int n = cell + d;
                auto at = std::lower_bound(link.cells.begin(), link.cells.end(), n);
                link.next.push_back(at != link.cells.end() && *at == n ? int(at - link.cells.begin()) : -1);
                if (r.room_of[size_t(n)] >= 0) link.doors.push_back({n, r.room_of[size_t(n)], t});
            }
        }
        for (const RoomLink::Door& door : link.doors) link.rooms.push_back(door.room);
        std::sort(link.rooms.begin(), link.rooms.end());
        link.rooms.erase(std::unique(link.rooms.begin(), link.rooms.end()), link.rooms.end());
        // A dead end or a bay of one room joins nothing.
        if (link.rooms.size() < 2) continue;
        for (int cell : link.cells) link.rows[cell / kSide] |= 1u << (cell % kSide);
        for (const RoomLink::Door& door : link.doors) link.rows[door.cell / kSide] |= 1u << (door.cell % kSide);
        for (int y = 0; y < kSide; ++y) r.rows[y] |= link.rows[y];
        r.links.push_back(std::move(link));
    }
    return r;
}

int blocked_links(const Rooms& rooms, const uint32_t* box_rows) {
    bool touched = false;
    for (int y = 0; y < kSide && !touched; ++y) touched = (box_rows[y] & rooms.rows[y]) != 0;
    if (!touched) return 0;
    int blocked = 0;
    // Kept from call to call: it is asked for every move the search finds.
    thread_local std::vector<int> part, queue;
    thread_local std::vector<uint64_t> reach;  // per room of the link: the tunnel's free pieces its doors open on
    for (const RoomLink& link : rooms.links) {
        bool mine = false;
        for (int y = 0; y < kSide && !mine; ++y) mine = (box_rows[y] & link.rows[y]) != 0;
        if (!mine) continue;
        // The free pieces of the tunnel.
        part.assign(link.cells.size(), -1);
        int pieces = 0;
        for (size_t t = 0; t < link.cells.size(); ++t) {
            if (part[t] >= 0 || in(box_rows, link.cells[t])) continue;
            part[t] = pieces;
            queue.assign(1, int(t));
            for (size_t k = 0; k < queue.size(); ++k) {
                for (int d = 0; d < 4; ++d) {
                    int n = link.next[size_t(queue[k]) * 4 + size_t(d)];
                    if (n < 0 || part[size_t(n)] >= 0 || in(box_rows, link.cells[size_t(n)])) continue;
                    part[size_t(n)] = pieces;
                    queue.push_back(n);
                }
            }
            ++pieces;
        }
        reach.assign(link.rooms.size(), 0);
        for (const RoomLink::Door& door : link.doors) {
            int p = part[size_t(door.tunnel)];
            if (p < 0 || p >= 64 || in(box_rows, door.cell)) continue;
            size_t k = size_t(std::lower_bound(link.rooms.begin(), link.rooms.end(), door.room) - link.rooms.begin());
            reach[k] |= uint64_t(1) << p;
        }
        for (size_t a = 0; a < reach.size(); ++a) {
            for (size_t b = a + 1; b < reach.size(); ++b) blocked += (reach[a] & reach[b]) == 0;
        }
    }
    return blocked;
}

}  // namespace solver_detail
