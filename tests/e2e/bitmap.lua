-- LoadBitmap and LBitmapData as a script sees them, in xpshost or in a stock
-- interpreter. Arguments: the folder of the pictures, then for a stock
-- interpreter the path of the bitmap module (a folder toxps/ holds it).
local folder, module = ...
if module and module ~= '' then
  package.cpath = module:match('^(.*/)toxps/[^/]*$') .. '?.so;' .. package.cpath
  require('toxps.bitmap')
end
local calls = {}
function CallBack(text) calls[#calls + 1] = text end
local function load(name) return LoadBitmap(folder .. '/' .. name) end

local a = assert(load('scan.png'))
print('size', a:Width(), a:Height(), a:Stride(), a:Bpp(), a:Padding(), a:Resolution(), a:IsRGB())
local c = a:GetColor(2, 1)
print('colour', c[1], c[2], c[3])
print('copy', a:IsEqual(assert(load('scan-copy.png'))),
      'changed', a:IsEqual(assert(load('scan-changed.png'))))
print('gray', assert(load('gray.jpg')):IsGray())
print('missing', load('missing.png'))
print('text', tostring(a):match('^LBitmapData: ') ~= nil, getmetatable(a))
a:Delete()
print('deleted', a:Width(), a:GetColor(0, 0))
print('calls', table.concat(calls, '|'))
