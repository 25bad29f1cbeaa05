-- Recursive Fibonacci: the twin of fib.zia.
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
local y = 0
for r = 1, 10 do y = fib(20) end
print(string.format("%10g", y))
