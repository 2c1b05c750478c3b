// Addresses fixed when the application is built. The external-link allow-list admits the same
// project page (product site + "/project", no trailing slash).
export const PROJECT_PAGE_URL = 'https://nimbalo.dev/project';
