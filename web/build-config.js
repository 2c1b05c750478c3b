// Addresses fixed when the application is built. The native side's external-link allow-list
// admits the same project page.
export const PROJECT_PAGE_URL = 'https://code.nimbalo.dev/nimbalo';
