-- Escape counts over the grid of mandel.zia, computed the same way.
local total = 0
for rep = 1, 200 do
  total = 0
  for b = 0, 20 do
    local ci = -1 + b / 10
    for a = 0, 25 do
      local cr = -2 + a / 10
      local zr, zi = cr, ci
      local n = 80
      for m = 1, 80 do
        if zr * zr + zi * zi > 4 then n = m - 1; break end
        local t = zr * zr - zi * zi + cr
        zi = 2 * zr * zi + ci
        zr = t
      end
      total = total + n
    end
  end
end
print(string.format("%10g", total))
