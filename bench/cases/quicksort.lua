-- Recursive quicksort of the numbers of quicksort.zia, the same algorithm.
local function qsort(a, lo, hi)
  local i, j = lo, hi
  while i < hi do
    local pivot = a[math.floor((lo + hi) / 2)]
    while i <= j do
      while a[i] < pivot do i = i + 1 end
      while a[j] > pivot do j = j - 1 end
      if i <= j then
        a[i], a[j] = a[j], a[i]
        i = i + 1; j = j - 1
      end
    end
    if lo < j then qsort(a, lo, j) end
    lo = i; j = hi
  end
end
local n, a = 5000, {}
for rep = 1, 10 do
  local x = 42
  for k = 1, n do
    x = (16807 * x) % 2147483647
    a[k] = x / 2147483647
  end
  qsort(a, 1, n)
end
local ok = 1
for k = 1, n - 1 do if a[k] > a[k + 1] then ok = 0 end end
print(string.format("%d %.12f %.12f", ok, a[1], a[n]))
