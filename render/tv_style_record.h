// The style record every curve, shape, text and control is drawn with, as the drawing callbacks receive it.
// The record is a stored format (display lists pack it, saved states hold tables of it).
#pragma once
#include <cstddef>
#include <cstdint>

struct TVStyle_struct {
  int64_t lineWidth;         // stroke width in millionths; 0: the host's default width
  int64_t markerSize;        // marker and arrow-head size in millionths; 0: the renderer's default
  uint8_t lineStyle;         // '_' solid, '-' dashed, ':' dotted, '!' dash-dot, 'n' thin, 0 none
  uint8_t marker;            // 0 none, or one of . o x + * ^ v < > d [
  uint8_t flags;             // kTVStyle* flag bits
  uint8_t joinCap;           // kTVJoinMitre, kTVCapButt
  uint32_t lineColor;        // colour words 0xAABBGGRR (red in the low byte, 255 opaque)
  uint32_t fillColor;
  uint32_t markerColor;
  uint32_t markerFillColor;
  uint32_t padding;
};
static_assert(sizeof(TVStyle_struct) == 40);
static_assert(offsetof(TVStyle_struct, markerSize) == 8);
static_assert(offsetof(TVStyle_struct, lineStyle) == 16);
static_assert(offsetof(TVStyle_struct, marker) == 17);
static_assert(offsetof(TVStyle_struct, flags) == 18);
static_assert(offsetof(TVStyle_struct, joinCap) == 19);
static_assert(offsetof(TVStyle_struct, lineColor) == 20);
static_assert(offsetof(TVStyle_struct, fillColor) == 24);
static_assert(offsetof(TVStyle_struct, markerColor) == 28);
static_assert(offsetof(TVStyle_struct, markerFillColor) == 32);

// flags
constexpr uint8_t kTVStyleDefaultColor = 0x01;
constexpr uint8_t kTVStyleThick = 0x02;
constexpr uint8_t kTVStyleFill = 0x04;
constexpr uint8_t kTVStyleArrowStart = 0x08;
constexpr uint8_t kTVStyleArrowEnd = 0x10;
constexpr uint8_t kTVStyleStems = 0x20;
constexpr uint8_t kTVStyleStairs = 0x40;
constexpr uint8_t kTVStyleOpenArrow = 0x80;

// joinCap
constexpr uint8_t kTVJoinMitre = 0x01;  // else round joins
constexpr uint8_t kTVCapButt = 0x02;    // else round caps
