// Resolves the absolute specifiers of the page modules ("/vendor/…", "/gen/…") inside the staged
// files, as the page's own origin would.
let root;
export function initialize(data) {
  root = data.root;
}
export async function resolve(specifier, context, next) {
  if (specifier.startsWith('/') && !specifier.startsWith('//')) {
    return next(new URL(specifier.slice(1), root).href, context);
  }
  return next(specifier, context);
}
