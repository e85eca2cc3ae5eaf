-- Every LBitmapData method and metamethod on pictures of each pixel type, as
-- a script inside xpshost sees them: one line per call, the same on every
-- platform. Argument: the folder of the pictures (e2e-under-wine.sh writes them).
local folder = ...
local heard = {}
function CallBack(text) heard[#heard + 1] = text end

local function load(name) return assert(LoadBitmap(folder .. '/' .. name)) end

local function show(label, ...)
  local words = {label}
  for i = 1, select('#', ...) do words[#words + 1] = tostring((select(i, ...))) end
  print(table.concat(words, '\t'))
end

local function colour(b, x, y)
  local c = b:GetColor(x, y)
  return c[1] .. ',' .. c[2] .. ',' .. c[3]
end

for _, name in ipairs({'rgb.png', 'palette.png', 'bw.png', 'gray.png', 'gray.jpg', 'colour.jpg',
                       'palette.gif', 'rgb.webp', 'rgba.webp', 'rgb.jp2', 'rgb.tif', 'planes.tif'}) do
  local b = load(name)
  show(name, b:Width(), b:Height(), b:Stride(), b:Bpp(), b:Padding(), b:Resolution(),
       b:IsRGB(), b:IsGray(), b:IsIndexed(), b:IsBW())
  local w, h = b:Width(), b:Height()
  show('  colours', colour(b, 0, 0), colour(b, 1, 0), colour(b, w - 1, 0), colour(b, w - 1, h - 1),
       colour(b, math.floor(w / 2), math.floor(h / 2)))
end

local a = load('rgb.png')
show('equal', a:IsEqual(a), a:IsEqual(load('rgb-copy.png')), a:IsEqual(load('rgb-changed.png')),
     a:IsEqual(load('gray.png')), load('palette.png'):IsEqual(load('palette.png')))
show('tostring', tostring(a):match('^LBitmapData: %S+$') ~= nil, getmetatable(a))
local missing = folder .. '/missing.png'
local none, message = LoadBitmap(missing)
show('missing', none, message:sub(1, #missing + 2) == missing .. ': ')
show('not an object', pcall(a.Width, 5))
show('not a number', pcall(a.GetColor, a, 'x', 0))
show('wrong metatable', pcall(a.IsRGB, io.stdout))

local gone = load('gray.png')
gone:Delete()
gone:Delete()
show('deleted', gone:Width(), gone:Height(), gone:Padding(), gone:IsGray(), gone:GetColor(0, 0))
show('deleted equal', gone:IsEqual(a), a:IsEqual(gone))
show('heard', table.concat(heard, '|'))
