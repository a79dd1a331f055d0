// What the message readers share. Every reader of the catalogue takes a
// message body (its header consumed, for the package a network thread queued)
// and returns false when the body is cut short, a count or length claims more
// than remains, a nested record is not of its container's type or does not
// fit, or a float is not finite; bytes after the fields are ignored. After
// a false read the output holds nothing to rely on.
// Nested records are read through a reader of their own body, so that one can
// neither run past its container nor leave the container's reader out of step.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "net/wire_format.h"

// The next record of the body, which must be of type: its body's reader in
// nested, and the body's position after the record. False (failing the body's
// reader) for another type or a record that does not fit.
bool GetNestedRecord(WireReader& body, std::uint16_t type, WireReader& nested);

// Nested records of type until the body ends, each read by read(nestedBody,
// item); items grow per record read, never by a count from the peer. False
// on a record of another type, one that does not fit, or an item that fails.
template <typename T, typename Read>
bool ReadNestedRecords(WireReader& body, std::uint16_t type, std::vector<T>& items, Read read) {
  items.clear();
  while (!body.AtEnd()) {
    WireReader nested(nullptr, 0);
    if (!GetNestedRecord(body, type, nested)) return false;
    T item{};
    if (!read(nested, item)) return false;
    items.push_back(std::move(item));
  }
  return !body.Failed();
}

// Ends a reader function: true when every get found its bytes (and floats).
inline bool ReadOk(const WireReader& body) { return !body.Failed(); }
