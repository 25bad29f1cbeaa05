% The cases of filenames.zia: compiled when first called, so a host without the standard table never sees them.
function filenames_run()
  joined = {fullfile('a', 'b', 'c'), fullfile('a/', 'b'), fullfile('a', ''), fullfile('a'), fullfile('', 'b'), ...
            fullfile('a', '', 'c'), fullfile('/', 'x/', 'y'), fullfile(''), fullfile('a', 'b', ''), filesep};
  for k = 1:length(joined)
    disp(['[', joined{k}, ']']);
  end
  % fileparts: directory (with its last "/"), name, extension (the last dot that does not start the name).
  paths = {'/a/b/file.txt', 'file.txt', '/dir/', 'a.b.c', '.profile', 'dir/.x.y', 'noext', '', '/', 'a/b.', 'a.d/b'};
  for k = 1:length(paths)
    [d, n, e] = fileparts(paths{k});
    disp([paths{k}, ' -> [', d, '] [', n, '] [', e, ']']);
  end
  [d, n] = fileparts('/p/q.r'); disp(['[', d, '] [', n, ']']);
  x = fileparts('u/v.w')
  % Characters above 0xFF pass through.
  disp(double(fullfile(char([955 956]), 'z')))
  % Wrong types.
  try; fullfile('a', 3); catch err; disp(err.identifier); end
  try; fullfile({}); catch err; disp(err.identifier); end
  try; fileparts(3); catch err; disp(err.identifier); end
