#pragma once

// Room made ahead in a vector, so that the pushes that follow cannot fail: what they push
// (a frame taken from a pool, say) is then made after the room, and never lost to a vector that
// runs out of memory while it grows.

#include <algorithm>
#include <cstddef>
#include <vector>

// Room for `count` more elements, grown as push_back grows a vector. Throws std::bad_alloc,
// leaving the vector as it was, when memory runs out.
template <class T, class Allocator>
inline void trv_make_room(std::vector<T, Allocator>& list, size_t count = 1) {
  if (list.capacity() - list.size() >= count) [[likely]]
    return;
  list.reserve(std::max(list.size() + count, 2 * list.capacity()));
}
