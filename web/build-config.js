// Addresses fixed when the application is built. The native external-link allow-list admits
// exactly these pages (the workshop also with a "#pet=zq1." or "?pet=zq1." share code); the
// two lists are kept equal by a test.
export const REPO_PUBLIC_URL = 'https://github.com/nimbalo-dev/nimbalo';
export const WEBSITE_PUBLIC_URL = 'https://nimbalo.dev';
export const WORKSHOP_PUBLIC_URL = 'https://nimbalo.dev/workshop';
