// Explicit embedded Runge-Kutta solvers for dy/dt = f(t, y) with error control and dense output. Each value
// of f ends the row's entry; the row is called again with the value on top (input count -2). The whole state
// lies on the stack above the arguments: one real work row and the output table.
#pragma once
#include <cstdint>
#include "engine/zia_context.h"

// A Butcher tableau with its embedded error weights and its continuous extension. Stages are counted from 0;
// stage 0 is f(t, y) and stage last = S + 1 is f(t + h, ynew) (first same as last).
struct ZIAOdeTableau {
  int stages;             // S + 2
  int densePowers;        // P
  double exponent;        // step-size exponent
  int defaultRefine;
  double c[8];            // node of stage i (c[0] = 0, c[last] = 1)
  double a[8][8];         // a[i][k], k < i
  double b[8];            // weights of the propagated solution (b[last] = 0)
  double e[8];            // error weights
  double bi[8][4];        // bi[i][p]: coefficient of theta^(p + 1) for stage i
};

extern const ZIAOdeTableau kOde45Tableau;  // Dormand-Prince 5(4)
extern const ZIAOdeTableau kOde23Tableau;  // Bogacki-Shampine 3(2)

// Rows "ode45" and "ode23" ([t, y] = fun(f, tspan, y0[, options, p1, ...])): t is the column of output
// times, y one row per time. Options RelTol, AbsTol, NormControl, MinStep, MaxStep, InitialStep, Refine,
// Stats and OutputFcn (called after each accepted step with the step's times as a row and states as
// columns; true stops). 21 for a tspan without two elements or a derivative value that is not an n-by-1
// matrix, 23 for a y0 with more than one column. Options with Events, a non-empty EventTime or PreArg, or
// Past true hand the call over to the stored function ode_w_events (tableau values
// first, then the inputs) in a frame of its own.
int XF_Ode45(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_Ode23(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
// Row "ode23s": named options merged (an empty options value added when there is none), then the stored
// function ode23s runs in a frame of its own.
int XF_Ode23s(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Binds the rows of this file to the engine table.
void ZIABindOdeRows();
