-- Recursive Fibonacci: the twin of fib.zia.
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
local y = 0
for r = 1, 5 do y = fib(27) end
print(string.format("%10g", y))
