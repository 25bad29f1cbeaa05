// Test helpers for local variables given as raw stack words: descriptor words, then the payload.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "engine/zia_value.h"
#include "engine/zia_vars.h"
#include "support/engine_fixture.h"

// Pushes one object from its stack words.
inline void ZIAPushObjectWords(ZIAContext* ctx, const ZIAObjectWords& w) {
  int64_t* payload = nullptr;
  ASSERT_EQ(ZIAReserveObject(ctx, w[0], w[1], w[2], &payload), 0);
  std::copy(w.begin() + 3, w.end(), payload);
}

// Stores the object in a local slot with setVar.
inline void ZIASetLocalWords(ZIAContext* ctx, int64_t slot, const ZIAObjectWords& w) {
  ZIAPushObjectWords(ctx, w);
  ASSERT_EQ(MS_setvar(ctx, slot), 0);
}

// The value a local slot stands for, read by getVar; nullopt when undefined.
inline std::optional<ZIAObjectWords> ZIAGetLocalWords(ZIAContext* ctx, int64_t slot) {
  const int rc = MS_getvar(ctx, slot);
  if (rc == ZIA_ERR_UNDEF_VAR) return std::nullopt;
  EXPECT_EQ(rc, 0);
  ZIAObjectWords w = ZIAStackObjects(ctx, 1)[0];
  ZIA_RemoveObjects(ctx, 0, 1);
  return w;
}
