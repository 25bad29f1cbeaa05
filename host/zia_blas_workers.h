// OpenBLAS's worker threads (its OpenMP build) made to wait passively between parallel calls.
#pragma once

// Called first in main with main's argv. By default libgomp lets each worker spin for a while after every
// parallel region (1,000 products of 200 x 200 matrices took 33 s of wall time instead of 1 s, and 44 s of
// CPU, while other processes kept the cores busy), and reads the policy only once, from the environment, when the
// library is loaded: so when the caller set neither OMP_WAIT_POLICY nor GOMP_SPINCOUNT and workers can start (more than
// one processor to run on, OMP_NUM_THREADS and OPENBLAS_NUM_THREADS other than 1), the executable starts itself again
// (/proc/self/exe) with OMP_WAIT_POLICY=passive and does not return; the libraries are then loaded twice. In
// the restarted process (or when exec fails) the added variables are removed again, so that programs started
// from here see the caller's environment. A policy or spin count the caller gives is kept.
void ZIAQuietBlasWorkers(char** argv);
