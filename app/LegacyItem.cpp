/*
 * Keeps a single matcher for the whole program in an atomic pointer, null until setMatcher stores
 * one.
 */
#include "app/LegacyItem.h"

#include <atomic>

namespace {
std::atomic<LegacyItem::Matcher> installedMatcher{nullptr};
}  // namespace

LegacyItem::~LegacyItem() = default;

void LegacyItem::setMatcher(Matcher matcher) { installedMatcher = matcher; }
LegacyItem::Matcher LegacyItem::matcher() { return installedMatcher; }
