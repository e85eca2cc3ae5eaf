// The outline as MuPDF reads it: a line per entry, "level page title", pages
// from 1 as the entry's target resolves; run by `mutool run outline.js DOC`.
var doc = new Document(scriptArgs[0]);
function walk(items, level) {
  for (var i = 0; items && i < items.length; i++) {
    var page = doc.resolveLink(items[i].uri);
    print(level + " " + (page.page + 1) + " " + items[i].title);
    walk(items[i].down, level + 1);
  }
}
walk(doc.loadOutline(), 1);
