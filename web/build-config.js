// Addresses fixed when the application is built. The external-link allow-list admits the same
// pages (product site + "/project" and + "/workshop", no trailing slash; the workshop also with a
// "#pet=" or "?pet=" share code).
export const PROJECT_PAGE_URL = 'https://nimbalo.dev/project';
export const WORKSHOP_PUBLIC_URL = 'https://nimbalo.dev/workshop';
