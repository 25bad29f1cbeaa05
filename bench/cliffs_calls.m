% Octave peer of bench/cliffs_calls.zia, run by bench/cliffs.sh with d set: the same recursions (a script
% defines its functions before it uses them).
1;
function r = deep19(n)
  a1 = n; a2 = a1 + 1; a3 = a2 + 1; a4 = a3 + 1; a5 = a4 + 1; a6 = a5 + 1; a7 = a6 + 1; a8 = a7 + 1; a9 = a8 + 1;
  a10 = a9 + 1; a11 = a10 + 1; a12 = a11 + 1; a13 = a12 + 1; a14 = a13 + 1; a15 = a14 + 1; a16 = a15 + 1;
  a17 = a16 + 1; a18 = a17 + 1;
  if n > 0, r = deep19(n - 1); else r = a18; end
end
max_recursion_depth(d + 100);
max_stack_depth(4 * d + 1000);
r = deep19(d);  % compiled, and the memory for d frames taken, before the timings
tic; r = deep19(d); t0 = toc;
x = []; y = 1; x = 5;
tic; r = deep19(d); t1 = toc;
global G; G = 0;
tic; r = deep19(d); t2 = toc;
fprintf('%.5f %.5f %.5f\n', t0, t1, t2);
