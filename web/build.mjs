// Builds the page template: the page's script bundled by esbuild (pictures inlined as data URLs), its style, both
// inlined into page.html with the hashes the Content-Security-Policy allows; the package stays the placeholder
// @PACKAGE@ that `nerid pack --target web` fills. Usage: node build.mjs OUTPUT.html
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) {
  console.error('usage: node build.mjs OUTPUT.html');
  process.exit(2);
}

const bundle = await build({
  entryPoints: [join(here, 'src/page/main.ts')],
  bundle: true,
  write: false,
  format: 'iife',
  target: 'es2020',
  minify: true,
  charset: 'utf8',
  loader: { '.png': 'dataurl' },
  logLevel: 'warning',
});
const script = bundle.outputFiles[0].text.trim();
const style = readFileSync(join(here, 'src/page/page.css'), 'utf8').trim();
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
// Nothing of the page may be read as one of the placeholders.
for (const [name, text] of [['script', script], ['style', style]])
  if (/@(PACKAGE|SCRIPT|STYLE|SCRIPT_HASH|STYLE_HASH)@/.test(text) || text.includes('</script') || text.includes('</style'))
    throw new Error(`the page's ${name} holds a placeholder or a closing tag`);
const page = readFileSync(join(here, 'src/page/page.html'), 'utf8')
  .replace('@SCRIPT_HASH@', hash(script))
  .replace('@STYLE_HASH@', hash(style))
  .replace('@STYLE@', () => style)
  .replace('@SCRIPT@', () => script);
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, page);
