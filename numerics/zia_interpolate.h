// Interpolation (interp1, interpn), phase unwrapping and the Julian-day calendar conversions.
#pragma once
#include <cstdint>

#include "engine/zia_context.h"

int XF_Interp1(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_InterpN(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Unwrap(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_cal2julian(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_julian2cal(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// The Julian day of a Gregorian date and time, and back: year, month, day, hour, minute, second (the time
// of day rounded to 0.1 ms before it is split, so a second never reads 60). ZIAJulianDay fails when one of
// its integer steps would overflow; ZIACalendarDate when the day of jd lies outside the days its integer
// steps turn into dates: from 1 March -4800, where their truncating divisions stop giving a date, to the
// last day before 4·d overflows (NaN and infinities included).
constexpr int64_t ZIA_FIRST_CALENDAR_DAY = -32044;
constexpr int64_t ZIA_LAST_CALENDAR_DAY = (INT64_MAX - 274276) / 4;
bool ZIAJulianDay(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, double second,
                  double* outJd);
bool ZIACalendarDate(double jd, double out[6]);

void ZIABindInterpolationRows();
