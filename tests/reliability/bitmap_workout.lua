-- Every LBitmapData method on every picture given, on held and on deleted
-- objects, with the type errors the methods raise; the rest is left to the
-- collector. Run by memcheck.sh under valgrind.
local calls = 0
function CallBack(text) calls = calls + 1 end

local function workout(b, other)
  assert(b:Width() > 0 and b:Height() > 0 and b:Stride() >= b:Width())
  local _ = b:Padding(), b:Bpp(), b:Resolution(), b:IsRGB(), b:IsGray(), b:IsIndexed(), b:IsBW()
  for _, xy in ipairs({{0, 0}, {b:Width() - 1, 0}, {0, b:Height() - 1}, {b:Width() - 1, b:Height() - 1}}) do
    assert(#b:GetColor(xy[1], xy[2]) == 3)
  end
  assert(b:IsEqual(b))
  b:IsEqual(other)
  assert(tostring(b):match("^LBitmapData"))
  assert(not pcall(b.GetColor, b, 0, "y"))  -- the library's argument error
  assert(not pcall(b.Delete, 42))           -- not an LBitmapData
end

local loaded = {}
for i, path in ipairs(arg) do
  local b, message = LoadBitmap(path)
  assert(b, message)
  loaded[i] = b
end
for i, b in ipairs(loaded) do workout(b, loaded[i % #loaded + 1]) end

local gone = loaded[1]
gone:Delete()
gone:Delete()
assert(gone:Width() == nil and gone:GetColor(0, 0) == nil and gone:IsEqual(loaded[2]) == false)
assert(calls == 2, calls)  -- "No image" from GetColor and IsEqual
assert(LoadBitmap(arg[0]) == nil)  -- not a picture
loaded = nil
collectgarbage()
print("bitmap workout done")
