function a = area(w, h)
  a = w * h;
function p = perimeter(w, h)
  p = 2 * (w + h);
