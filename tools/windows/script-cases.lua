-- The script interface of the plug-in, case by case: one line per ToXPS call
-- with the number of results, the result and what CallBack heard. The same
-- lines must come out of every host. Argument: the plug-in's path. Reads
-- a.jpg, b.jpg and a JPEG file named 12 in the current folder.
local plugin = ...
assert(package.loadlib(plugin, 'register_in_engine'))()

local heard = {}
function CallBack(text) heard[#heard + 1] = text end

local function show(label, ...)
  print(label, select('#', ...), tostring((...)), table.concat(heard, '|'))
  heard = {}
end

show('no arguments', ToXPS())
show('no table', ToXPS('none.xps'))
show('only a table', ToXPS({'a.jpg'}))
show('table as destination', ToXPS({}, {'a.jpg'}))
show('table not last', ToXPS('trailing.xps', {'a.jpg'}, 'x'))
show('first argument ignored', ToXPS('x', 'args.xps', {'a.jpg'}))
show('number as destination', ToXPS(7, {'a.jpg'}))
show('no sources', ToXPS('empty.xps', {}))
show('reading stops at true', ToXPS('mixed.xps', {'a.jpg', 12, true, 'b.jpg'}))
show('keys not looked at', ToXPS('keyed.xps', {first = 'b.jpg'}))
show('cut at a zero byte', ToXPS('zero.xps\0junk', {'a.jpg\0junk'}))
show('missing source', ToXPS('fail.xps', {'a.jpg', 'missing.jpg'}))

function CallBack() error('CallBack fails') end
show('failing CallBack', ToXPS('raise.xps', {'b.jpg'}))
CallBack = nil
show('no CallBack', ToXPS())
show('no CallBack', ToXPS('quiet.xps', {'a.jpg'}))
